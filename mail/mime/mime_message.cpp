/*
 * Keeps a message as its raw RFC 822 bytes plus a compact index of header spans, and reads
 * headers, addresses, dates and flags from those bytes on demand. indexHeaders scans the header
 * block once into SpanIndex. Every edit rebuilds the block from the spans, reattaches the body,
 * reindexes, and then drops the cached and derived values. A record built from an IMAP envelope
 * alone falls back to the envelope's fields in its accessors, and render synthesises headers from
 * them. Decoded values are memoised per record under the lock from cacheLockFor, and address lists
 * are also shared through a per-thread table keyed by their raw value.
 */
#include "mail/mime/mime_message.h"

#include "mail/mime/gmime_support.h"
#include "mail/mime/mime_message_cache.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace wrenlow::mail {

namespace {

// More headers than any real message has; beyond it the rest are not indexed.
constexpr size_t kMaxHeaders = 20000;

// Printable ASCII except the colon: space, control bytes, DEL and bytes of 128 and above all end a
// name.
bool isNameChar(char c) {
    return uchar(c) > 32 && uchar(c) < 127 && c != ':';
}

// setHeader and addHeader silently ignore a name that fails this, including an empty one.
bool validHeaderName(QByteArrayView name) {
    if (name.isEmpty()) {
        return false;
    }
    for (char c : name) {
        if (!isNameChar(c)) {
            return false;
        }
    }
    return true;
}

// Keeps a value on its header line: bare line breaks become folds.
QByteArray foldSafe(const QByteArray& value, const QByteArray& newline) {
    // CRs are dropped. Each LF becomes newline, followed by a space unless the next byte is
    // already space or tab, so no line of the value can start a new header. With CRLF, "a\r\nb"
    // becomes "a\r\n b" and "a\n\tb" becomes "a\r\n\tb".
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            const bool nextIsSpace =
                i + 1 < value.size() && (value.at(i + 1) == ' ' || value.at(i + 1) == '\t');
            out += newline;
            if (!nextIsSpace) {
                out += ' ';
            }
            continue;
        }
        out += c;
    }
    return out;
}

// Names stay raw, encoded words included, and nothing is quoted: {"Ann", "a@x"} and {"", "b@y"}
// give "Ann <a@x>, b@y".
QByteArray envelopeAddressValue(const QList<MailEnvelope::Address>& list) {
    QByteArray out;
    for (const auto& address : list) {
        if (!out.isEmpty()) {
            out += ", ";
        }
        if (address.name.isEmpty()) {
            out += address.email;
        } else {
            out += address.name + " <" + address.email + '>';
        }
    }
    return out;
}

} // namespace

MimeMessage::MimeMessage() = default;

MimeMessage::MimeMessage(MailEnvelope envelope)
    : envelope_(std::make_unique<MailEnvelope>(std::move(envelope))) {}

MimeMessage::~MimeMessage() = default;

MessagePtr MimeMessage::parse(const QByteArray& rfc822) {
    auto message = std::make_shared<MimeMessage>();
    message->raw_ = rfc822;
    // Marks the bytes as the whole message, so render returns them unchanged.
    message->fullContent_ = true;
    message->indexHeaders();
    // Trims the 32-word reservation that push_back makes for the first span.
    message->spans_.shrink();
    return message;
}

MessagePtr MimeMessage::fromEnvelope(MailEnvelope envelope) {
    return std::make_shared<MimeMessage>(std::move(envelope));
}

MessagePtr MimeMessage::clone() const {
    // The envelope and Rare are deep-copied, while cache_, the derived values and content_ start
    // empty, so the copy recomputes them from its own bytes.
    auto copy = std::make_shared<MimeMessage>();
    copy->raw_ = raw_;
    copy->spans_ = spans_;
    copy->bodyOffset_ = bodyOffset_;
    copy->fullContent_ = fullContent_;
    copy->seen_ = seen_;
    copy->flagged_ = flagged_;
    copy->uid_ = uid_;
    copy->sequenceId_ = sequenceId_;
    copy->size_ = size_;
    if (rare_) {
        copy->rare_ = std::make_unique<Rare>(*rare_);
    }
    copy->ownerId_ = ownerId_;
    if (envelope_) {
        copy->envelope_ = std::make_unique<MailEnvelope>(*envelope_);
    }
    copy->structure_ = structure_;
    return copy;
}

// ---- header index

void MimeMessage::SpanIndex::widen() {
    // Rewrites the packed two-words-per-span layout as four words per span, reading each span
    // through at() before wide_ changes how at() decodes words. The extra 4 leaves room for the
    // span about to be pushed.
    std::vector<quint32> wide;
    wide.reserve(words_.size() * 2 + 4);
    for (std::size_t i = 0; i < size(); ++i) {
        const HeaderSpan span = at(i);
        wide.insert(wide.end(),
                    {span.nameOffset, span.nameLength, span.valueOffset, span.valueLength});
    }
    words_ = std::move(wide);
    wide_ = true;
}

void MimeMessage::SpanIndex::push_back(const HeaderSpan& span) {
    // Packed form stores an offset in the low 16 bits and a length in the high 16. nameOffset 10
    // with nameLength 7 gives 10 | 7 << 16 = 458762. Any field above 0xffff, such as a header
    // starting past byte 65535, switches the whole index to wide for good.
    const bool fits = span.nameOffset <= 0xffff && span.nameLength <= 0xffff &&
                      span.valueOffset <= 0xffff && span.valueLength <= 0xffff;
    if (!wide_ && !fits) {
        widen();
    }
    if (words_.capacity() == 0) {
        words_.reserve(32); // room for a typical header block; shrink() trims it
    }
    if (wide_) {
        words_.insert(words_.end(),
                      {span.nameOffset, span.nameLength, span.valueOffset, span.valueLength});
    } else {
        words_.insert(words_.end(), {span.nameOffset | (span.nameLength << 16),
                                     span.valueOffset | (span.valueLength << 16)});
    }
}

void MimeMessage::SpanIndex::setLastValueLength(quint32 length) {
    // Precondition: the index is not empty. In packed form the low 16 bits of the last word, the
    // value offset, are kept and only the length is replaced.
    if (!wide_ && length > 0xffff) {
        widen();
    }
    if (wide_) {
        words_.back() = length;
    } else {
        words_.back() = (words_.back() & 0xffff) | (length << 16);
    }
}

void MimeMessage::indexHeaders() {
    // Lines end at LF with a trailing CR stripped. bodyOffset_ starts at the end, so a message
    // that is all headers has an empty body. For "Subject: Hi\r\n there\r\n\r\nBody" the value
    // starts at 9 with length 2. The continuation stretches it to 10, covering "Hi\r\n there" to
    // be unfolded later, and the body starts at 23.
    spans_.clear();
    const qsizetype n = raw_.size();
    const char* data = raw_.constData();
    qsizetype pos = 0;
    // An mbox "From " separator line is not a header.
    if (raw_.startsWith("From ")) {
        const qsizetype end = raw_.indexOf('\n');
        pos = end < 0 ? n : end + 1;
    }
    bodyOffset_ = quint32(n);
    while (pos < n) {
        qsizetype lineEnd = raw_.indexOf('\n', pos);
        if (lineEnd < 0) {
            lineEnd = n;
        }
        const qsizetype next = lineEnd < n ? lineEnd + 1 : n;
        qsizetype contentEnd = lineEnd;
        if (contentEnd > pos && data[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        if (contentEnd == pos) { // the empty line ending the header block
            bodyOffset_ = quint32(next);
            return;
        }
        const char first = data[pos];
        if (first == ' ' || first == '\t') {
            // A continuation line before any header is ignored.
            if (!spans_.empty()) {
                const HeaderSpan last = spans_.at(spans_.size() - 1);
                spans_.setLastValueLength(quint32(contentEnd - last.valueOffset));
            }
            pos = next;
            continue;
        }
        qsizetype i = pos;
        while (i < contentEnd && isNameChar(data[i])) {
            ++i;
        }
        const qsizetype nameEnd = i;
        while (i < contentEnd && (data[i] == ' ' || data[i] == '\t')) {
            ++i; // obsolete WSP before the colon (RFC 5322 §4.5)
        }
        if (nameEnd == pos || i >= contentEnd || data[i] != ':') {
            // Not a header line: the body starts here (no empty line before it).
            bodyOffset_ = quint32(pos);
            return;
        }
        ++i;
        while (i < contentEnd && (data[i] == ' ' || data[i] == '\t')) {
            ++i;
        }
        // Beyond the cap, header lines are still parsed so the body offset stays right, but no
        // span is stored for them.
        if (spans_.size() < kMaxHeaders) {
            spans_.push_back(HeaderSpan{quint32(pos), quint32(nameEnd - pos), quint32(i),
                                        quint32(contentEnd - i)});
        }
        pos = next;
    }
}

QByteArrayView MimeMessage::bodyView() const {
    // Clamped so the view stays in range even when bodyOffset_ lies past the end of raw_.
    return QByteArrayView(raw_).sliced(qMin(qsizetype(bodyOffset_), raw_.size()));
}

// Linear scan with an ASCII case-insensitive name match; returns the first occurrence.
std::optional<MimeMessage::HeaderSpan> MimeMessage::findHeader(QByteArrayView name) const {
    const char* data = raw_.constData();
    for (const HeaderSpan& span : spans_) {
        if (span.nameLength == quint32(name.size()) &&
            qstrnicmp(data + span.nameOffset, name.data(), name.size()) == 0) {
            return span;
        }
    }
    return std::nullopt;
}

void MimeMessage::replaceHeaderBlock(const QByteArray& block) {
    // block must end with its own newline; the blank separator line is added here. The body is
    // copied before raw_ is replaced. The newline is CRLF when the first line ends in CR or the
    // message has no LF at all.
    const QByteArray body = bodyView().toByteArray();
    const qsizetype firstLf = raw_.indexOf('\n');
    const QByteArray newline =
        (firstLf > 0 && raw_.at(firstLf - 1) == '\r') || firstLf < 0 ? "\r\n" : "\n";
    raw_ = block + newline + body;
    indexHeaders();
    spans_.shrink();
    // Every cached or derived value may come from the old headers, so all of them are discarded.
    cache_.reset();
    dropDerivedValues();
    content_.reset();
}

QList<MimeMessage::Header> MimeMessage::headers() const {
    QList<Header> out;
    out.reserve(qsizetype(spans_.size()));
    for (const HeaderSpan& span : spans_) {
        // Values are raw and still folded, in message order.
        out.append(Header{raw_.mid(span.nameOffset, span.nameLength),
                          raw_.mid(span.valueOffset, span.valueLength)});
    }
    return out;
}

bool MimeMessage::hasHeader(QByteArrayView name) const {
    return findHeader(name).has_value();
}

std::optional<QByteArray> MimeMessage::rawHeader(QByteArrayView name) const {
    const std::optional<HeaderSpan> span = findHeader(name);
    if (!span) {
        return std::nullopt;
    }
    // Unfolded but not decoded: encoded words stay as received.
    return gmime::unfold(QByteArrayView(raw_).sliced(span->valueOffset, span->valueLength));
}

// Every occurrence, in message order, each one unfolded.
QList<QByteArray> MimeMessage::rawHeaders(QByteArrayView name) const {
    QList<QByteArray> out;
    const char* data = raw_.constData();
    for (const HeaderSpan& span : spans_) {
        if (span.nameLength == quint32(name.size()) &&
            qstrnicmp(data + span.nameOffset, name.data(), name.size()) == 0) {
            out.append(
                gmime::unfold(QByteArrayView(raw_).sliced(span.valueOffset, span.valueLength)));
        }
    }
    return out;
}

std::optional<QString> MimeMessage::header(QByteArrayView name) const {
    const auto raw = rawHeader(name);
    if (!raw) {
        return std::nullopt;
    }
    return gmime::decodeHeaderText(*raw);
}

// The first match keeps its place with the new value and later matches are dropped; when no header
// matches, the new one goes at the end. A, X, B, X becomes A, X(new), B. Other headers are copied
// byte for byte, folding included.
void MimeMessage::setHeader(const QByteArray& name, const QByteArray& value) {
    if (!validHeaderName(name)) {
        return;
    }
    const qsizetype firstLf = raw_.indexOf('\n');
    const QByteArray newline =
        (firstLf > 0 && raw_.at(firstLf - 1) == '\r') || firstLf < 0 ? "\r\n" : "\n";
    QByteArray block;
    bool replaced = false;
    for (const HeaderSpan& span : spans_) {
        const bool match =
            span.nameLength == quint32(name.size()) &&
            qstrnicmp(raw_.constData() + span.nameOffset, name.constData(), name.size()) == 0;
        if (match) {
            if (!replaced) {
                block += name + ": " + foldSafe(value, newline) + newline;
                replaced = true;
            }
            continue;
        }
        block += QByteArrayView(raw_).sliced(span.nameOffset,
                                             span.valueOffset + span.valueLength - span.nameOffset);
        block += newline;
    }
    if (!replaced) {
        block += name + ": " + foldSafe(value, newline) + newline;
    }
    replaceHeaderBlock(block);
}

// Appends at the end even when the name is already present, so a duplicate header is possible.
void MimeMessage::addHeader(const QByteArray& name, const QByteArray& value) {
    if (!validHeaderName(name)) {
        return;
    }
    const qsizetype firstLf = raw_.indexOf('\n');
    const QByteArray newline =
        (firstLf > 0 && raw_.at(firstLf - 1) == '\r') || firstLf < 0 ? "\r\n" : "\n";
    QByteArray block;
    for (const HeaderSpan& span : spans_) {
        block += QByteArrayView(raw_).sliced(span.nameOffset,
                                             span.valueOffset + span.valueLength - span.nameOffset);
        block += newline;
    }
    block += name + ": " + foldSafe(value, newline) + newline;
    replaceHeaderBlock(block);
}

void MimeMessage::removeHeader(QByteArrayView name) {
    // Does nothing when the header is absent; otherwise every occurrence is removed and the block
    // is rewritten.
    if (!findHeader(name)) {
        return;
    }
    const qsizetype firstLf = raw_.indexOf('\n');
    const QByteArray newline =
        (firstLf > 0 && raw_.at(firstLf - 1) == '\r') || firstLf < 0 ? "\r\n" : "\n";
    QByteArray block;
    for (const HeaderSpan& span : spans_) {
        if (span.nameLength == quint32(name.size()) &&
            qstrnicmp(raw_.constData() + span.nameOffset, name.data(), name.size()) == 0) {
            continue;
        }
        block += QByteArrayView(raw_).sliced(span.nameOffset,
                                             span.valueOffset + span.valueLength - span.nameOffset);
        block += newline;
    }
    replaceHeaderBlock(block);
}

// ---- decoded values

template <typename T, typename C, typename Compute>
static T cachedValue(const void* owner, std::unique_ptr<C>& cache, std::optional<T> C::*slot,
                     Compute compute) {
    // compute() runs outside the lock, so two threads can both compute. The first result stored
    // wins, and each caller returns a copy of the stored value. cache is created lazily on the
    // first store.
    std::mutex& lock = cacheLockFor(owner);
    {
        std::lock_guard guard(lock);
        if (cache && (cache.get()->*slot)) {
            return *(cache.get()->*slot);
        }
    }
    T value = compute();
    std::lock_guard guard(lock);
    if (!cache) {
        cache = std::make_unique<C>();
    }
    auto& stored = cache.get()->*slot;
    if (!stored) {
        stored = std::move(value);
    }
    return *stored;
}

// The derived values and those they replaced: a reader of derivedValuesView() on another
// thread may still use a replaced value, so it lives until the headers change (which needs
// exclusive access to the record) or the record goes.
struct MimeMessage::DerivedSlot {
    std::shared_ptr<const DerivedValues> current;
    // Grows by one entry each time a different value replaces current, until the slot is dropped.
    std::vector<std::shared_ptr<const DerivedValues>> replaced;
};

std::shared_ptr<const MimeMessage::DerivedValues> MimeMessage::derivedValues() const {
    // Returns the owning pointer taken under the lock, so the caller keeps the values alive.
    std::lock_guard guard(cacheLockFor(this));
    return derived_ ? derived_->current : nullptr;
}

void MimeMessage::setDerivedValues(std::shared_ptr<const DerivedValues> values) const {
    std::lock_guard guard(cacheLockFor(this));
    if (!derived_) {
        derived_ = std::make_unique<DerivedSlot>();
    }
    // Setting the same pointer again does not push it into replaced.
    if (derived_->current && derived_->current != values) {
        derived_->replaced.push_back(std::move(derived_->current));
    }
    derived_->current = std::move(values);
    // A release store, so a thread that loads this pointer with acquire order sees the fully built
    // values.
    derivedView_.store(derived_->current.get(), std::memory_order_release);
}

void MimeMessage::dropDerivedValues() {
    // Clears the raw view before freeing the slot, and with it the current and every replaced
    // value.
    derivedView_.store(nullptr, std::memory_order_relaxed);
    derived_.reset();
}

QString MimeMessage::subject() const {
    return cachedValue(this, cache_, &Cache::subject, [this]() -> QString {
        if (const auto raw = rawHeader("Subject")) {
            return gmime::decodeHeaderText(*raw);
        }
        // Unlike date, an envelope subject that is empty but not null still counts and gives an
        // empty string.
        if (envelope_ && !envelope_->subject.isNull()) {
            return gmime::decodeHeaderText(gmime::unfold(envelope_->subject));
        }
        return QString();
    });
}

std::optional<QDateTime> MimeMessage::date() const {
    // The cache slot wraps the optional, so a missing or unparsable date is cached as well and is
    // not parsed again.
    return cachedValue(this, cache_, &Cache::date, [this]() -> std::optional<QDateTime> {
        if (const auto raw = rawHeader("Date")) {
            return gmime::parseDate(*raw);
        }
        if (envelope_ && !envelope_->date.isEmpty()) {
            return gmime::parseDate(envelope_->date);
        }
        return std::nullopt;
    });
}

namespace {

// Address lists repeat a great deal within a mailbox (the user's own address in To, the same
// correspondents again and again), so equal raw values share one decoded list: a pool then
// holds each distinct list once and decodes it once. A small direct-mapped table per thread
// keeps this lock-free and bounded; a miss only costs a decode.
class SharedAddressLists {
public:
    template <typename Decode> QList<MailAddress> get(const QByteArray& key, Decode&& decode) {
        // The slot is the key's hash modulo 2048, and a collision simply overwrites the entry. The
        // returned QList is an implicitly shared copy of the pooled one.
        Entry& entry = entries_[qHash(key) % kSlots];
        if (entry.filled && entry.key == key) {
            return entry.value;
        }
        entry.value = decode();
        entry.key = key;
        entry.filled = true;
        return entry.value;
    }

private:
    static constexpr std::size_t kSlots = 2048;
    struct Entry {
        QByteArray key;
        QList<MailAddress> value;
        bool filled = false;
    };
    std::array<Entry, kSlots> entries_;
};

SharedAddressLists& sharedAddressLists() {
    // Each thread has its own table for its whole lifetime, so get needs no lock.
    thread_local SharedAddressLists lists;
    return lists;
}

} // namespace

QList<MailAddress> MimeMessage::addresses(QByteArrayView name,
                                          QList<MailEnvelope::Address> MailEnvelope::*field) const {
    // A present header wins even when it yields no addresses; the envelope is consulted only when
    // the header is missing.
    if (const auto raw = rawHeader(name)) {
        return sharedAddressLists().get(*raw, [&raw] { return MailAddress::parseList(*raw); });
    }
    if (!envelope_ || ((*envelope_).*field).isEmpty()) {
        return {};
    }
    const auto& list = (*envelope_).*field;
    // For {"Ann", "a@x"} the key is "\x01Ann\0a@x\0", so it grows with each entry's name and
    // email.
    QByteArray key("\x01"); // never equal to a header value's key
    for (const auto& address : list) {
        key.append(address.name).append('\0').append(address.email).append('\0');
    }
    return sharedAddressLists().get(key, [&list] {
        QList<MailAddress> out;
        for (const auto& address : list) {
            // Envelope entries with an empty address are dropped; names are decoded as phrases and
            // trimmed.
            const QString email = QString::fromUtf8(address.email).trimmed();
            if (email.isEmpty()) {
                continue;
            }
            out.append(MailAddress{gmime::decodeHeaderPhrase(address.name).trimmed(), email});
        }
        return out;
    });
}

bool MimeMessage::namesAnyAddress() const {
    const auto any = [](const QList<MailAddress>& list) {
        return std::any_of(list.cbegin(), list.cend(), [](const MailAddress& address) {
            return !address.email.trimmed().isEmpty();
        });
    };
    // Stops at the first list holding a non-empty address, checked in the order From, To, Cc, Bcc.
    // It calls addresses directly, bypassing the per-record cache.
    return any(addresses("From", &MailEnvelope::from)) || any(addresses("To", &MailEnvelope::to)) ||
           any(addresses("Cc", &MailEnvelope::cc)) || any(addresses("Bcc", &MailEnvelope::bcc));
}

QList<MailAddress> MimeMessage::from() const {
    // From, To and Cc are memoised per record; Sender, Reply-To and Bcc are looked up in the
    // shared per-thread table on every call.
    return cachedValue(this, cache_, &Cache::from,
                       [this] { return addresses("From", &MailEnvelope::from); });
}
QList<MailAddress> MimeMessage::sender() const {
    return addresses("Sender", &MailEnvelope::sender);
}
QList<MailAddress> MimeMessage::replyTo() const {
    return addresses("Reply-To", &MailEnvelope::replyTo);
}
QList<MailAddress> MimeMessage::to() const {
    return cachedValue(this, cache_, &Cache::to,
                       [this] { return addresses("To", &MailEnvelope::to); });
}
QList<MailAddress> MimeMessage::cc() const {
    return cachedValue(this, cache_, &Cache::cc,
                       [this] { return addresses("Cc", &MailEnvelope::cc); });
}
QList<MailAddress> MimeMessage::bcc() const {
    return addresses("Bcc", &MailEnvelope::bcc);
}

QByteArray MimeMessage::messageId() const {
    if (auto raw = rawHeader("Message-ID")) {
        return *raw;
    }
    // The envelope id is trimmed; References has no envelope fallback.
    return envelope_ ? envelope_->messageId.trimmed() : QByteArray();
}

QByteArray MimeMessage::inReplyTo() const {
    if (auto raw = rawHeader("In-Reply-To")) {
        return *raw;
    }
    return envelope_ ? envelope_->inReplyTo.trimmed() : QByteArray();
}

QByteArray MimeMessage::references() const {
    return rawHeader("References").value_or(QByteArray());
}

// ---- flags

QStringList MimeMessage::flags() const {
    // Order is \Seen, \Flagged, then other flags in the order they were added.
    QStringList out;
    if (seen_) {
        out.append(QStringLiteral("\\Seen"));
    }
    if (flagged_) {
        out.append(QStringLiteral("\\Flagged"));
    }
    if (rare_) {
        out += rare_->otherFlags;
    }
    return out;
}

void MimeMessage::setFlags(const QStringList& flags) {
    // Replaces every flag. \Flagged is cleared first and set again through setFlag if listed.
    // \Seen is collected and applied once at the end through setSeen, whether or not it was
    // listed.
    bool seen = false;
    flagged_ = false;
    if (rare_) {
        rare_->otherFlags.clear();
    }
    for (const QString& flag : flags) {
        if (flag.compare(QLatin1String("\\Seen"), Qt::CaseInsensitive) == 0) {
            seen = true;
        } else {
            setFlag(flag, true);
        }
    }
    setSeen(seen);
}

bool MimeMessage::hasFlag(const QString& flag) const {
    if (flag.compare(QLatin1String("\\Seen"), Qt::CaseInsensitive) == 0) {
        return seen_;
    }
    if (flag.compare(QLatin1String("\\Flagged"), Qt::CaseInsensitive) == 0) {
        return flagged_;
    }
    return rare_ && rare_->otherFlags.contains(flag, Qt::CaseInsensitive);
}

void MimeMessage::setFlag(const QString& flag, bool on) {
    if (flag.compare(QLatin1String("\\Seen"), Qt::CaseInsensitive) == 0) {
        setSeen(on);
    } else if (flag.compare(QLatin1String("\\Flagged"), Qt::CaseInsensitive) == 0) {
        flagged_ = on;
    } else if (on) {
        // Other flags are matched case-insensitively and the first spelling is kept; an empty flag
        // is ignored. Only adding goes through rare(), while removal and reading use rare_ and do
        // nothing when it is absent.
        if (!flag.isEmpty() && !hasFlag(flag)) {
            rare().otherFlags.append(flag);
        }
    } else if (rare_) {
        // Removes every case variant of the flag.
        rare_->otherFlags.removeIf(
            [&](const QString& f) { return f.compare(flag, Qt::CaseInsensitive) == 0; });
    }
}

// ---- server attributes, envelope

std::optional<QDateTime> MimeMessage::internalDate() const {
    return rare_ ? rare_->internalDate : std::nullopt;
}

void MimeMessage::setInternalDate(std::optional<QDateTime> date) {
    // Clearing a date on a record without Rare does nothing, so no Rare is created just to hold
    // nullopt.
    if (date || rare_) {
        rare().internalDate = std::move(date);
    }
}

void MimeMessage::setEnvelope(MailEnvelope envelope) {
    envelope_ = std::make_unique<MailEnvelope>(std::move(envelope));
    // The accessors fall back to the envelope, so values derived from the old one are dropped.
    cache_.reset();
    dropDerivedValues();
}

// ---- rendering

QByteArray MimeMessage::render() const {
    // A full-content record, or one without an envelope, renders as its stored bytes.
    if (fullContent_ || !envelope_) {
        return raw_;
    }
    // Envelope-only record: headers from the envelope where the record has none of its own.
    const QByteArray newline = "\r\n";
    QByteArray block;
    auto add = [&](const char* name, const QByteArray& value) {
        // An envelope field is written only when it is non-empty and the record lacks a header of
        // that name; the record's own headers then follow unchanged.
        if (!value.isEmpty() && !hasHeader(name)) {
            block += QByteArray(name) + ": " + foldSafe(gmime::unfold(value), newline) + newline;
        }
    };
    const MailEnvelope& e = *envelope_;
    add("Date", e.date);
    add("Subject", e.subject);
    add("From", envelopeAddressValue(e.from));
    add("Sender", envelopeAddressValue(e.sender));
    add("Reply-To", envelopeAddressValue(e.replyTo));
    add("To", envelopeAddressValue(e.to));
    add("Cc", envelopeAddressValue(e.cc));
    add("Bcc", envelopeAddressValue(e.bcc));
    add("In-Reply-To", e.inReplyTo);
    add("Message-ID", e.messageId);
    for (const HeaderSpan& span : spans_) {
        block += QByteArrayView(raw_).sliced(span.nameOffset,
                                             span.valueOffset + span.valueLength - span.nameOffset);
        block += newline;
    }
    // Each synthesised line ends in CRLF; the blank line and the stored body come after the block.
    return block + newline + bodyView().toByteArray();
}

QByteArray MimeMessage::renderWithoutBcc() const {
    if (!hasHeader("Bcc")) {
        return render();
    }
    // Works on a clone so this record keeps its Bcc. The clone's envelope Bcc is cleared too, so
    // its render cannot rebuild the header from it.
    MessagePtr copy = clone();
    copy->removeHeader("Bcc");
    if (copy->envelope_) {
        copy->envelope_->bcc.clear();
    }
    return copy->render();
}

} // namespace wrenlow::mail
