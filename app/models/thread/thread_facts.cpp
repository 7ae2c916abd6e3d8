#include "app/models/thread/thread_facts.h"

#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/message_identity.h"

#include <QSet>
#include <algorithm>
#include <mutex>
#include <typeinfo>

namespace wrenlow::app {

namespace {

bool isAsciiSpace(char c) {
    // QChar::isSpace restricted to ASCII.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// normalizeMessageId on the raw bytes, as UTF-8 bytes. Pure ASCII (nearly every id) avoids
// the detour through QString.
std::optional<QByteArray> canonicalIdBytes(QByteArrayView raw) {
    for (const char c : raw) {
        if (uchar(c) >= 0x80) {
            const auto id = normalizeMessageId(QString::fromUtf8(raw));
            return id ? std::optional<QByteArray>(id->toUtf8()) : std::nullopt;
        }
    }
    // "<" + the text without blanks, lower case + ">", written in place.
    QByteArray out(raw.size() + 2, Qt::Uninitialized);
    char* const data = out.data();
    qsizetype length = 0;
    data[length++] = '<';
    for (const char c : raw) {
        if (!isAsciiSpace(c)) {
            data[length++] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
    }
    qsizetype begin = 1; // the compact text is data[begin, end)
    qsizetype end = length;
    if (end - begin > 1 && data[begin] == '<' && data[end - 1] == '>') {
        ++begin;
        --end;
    }
    if (end <= begin) {
        return std::nullopt;
    }
    if (begin == 2) { // "<<id>": the brackets of the id itself are kept
        out.resize(length);
        out.remove(0, 1);
        return out;
    }
    data[length++] = '>';
    out.resize(length);
    return out;
}

QByteArray pooledBytes(const QByteArray& bytes);

// Every "<…>" token of the link text, in order ("<>" holds no id).
void addLinkTokens(std::vector<LinkToken>& tokens, const QByteArray& text) {
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = text.indexOf('<', pos);
        if (open < 0) {
            break;
        }
        const qsizetype close = text.indexOf('>', open + 1);
        if (close < 0) {
            break;
        }
        if (close == open + 1) {
            pos = open + 1;
            continue;
        }
        QByteArray token = pooledBytes(text.mid(open, close - open + 1));
        const quint64 hash = bytesHash(bytesView(token));
        // A repeated link joins nothing new (In-Reply-To mostly repeats the last reference).
        const bool repeated = std::any_of(tokens.begin(), tokens.end(), [&](const LinkToken& t) {
            return t.hash == hash && t.text == token;
        });
        if (!repeated) {
            tokens.push_back(LinkToken{std::move(token), hash});
        }
        pos = close + 1;
    }
}

// A bounded set of shared values. When full, the values no record holds any more are dropped
// first; past the limit values are kept as they are, which only costs the pointer shortcut.
template <typename T> class Pool {
    static constexpr qsizetype kLimit = 200'000;

public:
    T get(const T& value) {
        std::lock_guard guard(lock_);
        const auto found = set_.constFind(value);
        if (found != set_.constEnd()) {
            return *found;
        }
        // Scanning for dropped values costs a pass over the set, so it is done once per half
        // a set of values turned away.
        if (set_.size() >= kLimit && ++turnedAway_ >= kLimit / 2) {
            set_.removeIf([](const T& kept) { return kept.isDetached(); });
            turnedAway_ = 0;
        }
        if (set_.size() < kLimit) {
            set_.insert(value);
        }
        return value;
    }

private:
    std::mutex lock_;
    QSet<T> set_;
    qsizetype turnedAway_ = kLimit / 2; // the first full set is scanned at once
};

// One shared copy of each address and subject text the records hold: a mailbox repeats a few
// thousand of them across a hundred thousand records, so this saves memory, and equal texts
// then compare by pointer on the hot paths of a build (sameText).
QString pooled(const QString& text) {
    static Pool<QString> pool;
    return pool.get(text);
}

// Likewise for message ids: a reply names the ids of the messages before it, so the id of a
// message and the links to it share one copy and compare by pointer (sameBytes).
QByteArray pooledBytes(const QByteArray& bytes) {
    static Pool<QByteArray> pool;
    return pool.get(bytes);
}

// Likewise for the one-subject lists of conversations.
QStringList pooledList(const QStringList& list) {
    static Pool<QStringList> pool;
    return pool.get(list);
}

void addAddresses(ThreadFacts& facts, const QList<mail::MailAddress>& list) {
    for (const mail::MailAddress& address : list) {
        ThreadAddress entry;
        entry.address = &address;
        entry.lower = pooled(address.email.toLower());
        const QString canonical = canonicalMailboxAddress(address.email);
        entry.canonical = canonical == entry.lower ? entry.lower : pooled(canonical);
        entry.lowerHash = TextHash::of(entry.lower);
        entry.lowerPower = TextHash::power(entry.lower.size());
        entry.canonicalHash = TextHash::of(entry.canonical);
        facts.mayHoldNul = facts.mayHoldNul || entry.lower.contains(QChar(0));
        facts.addresses.push_back(std::move(entry));
    }
}

} // namespace

quint64 TextHash::of(QStringView text) {
    quint64 h = 0;
    for (const QChar c : text) {
        h = h * kBase + quint64(c.unicode()) + 1;
    }
    return h;
}

quint64 TextHash::power(qsizetype n) {
    quint64 result = 1;
    quint64 base = kBase;
    for (auto e = quint64(n); e != 0; e >>= 1) {
        if (e & 1) {
            result *= base;
        }
        base *= base;
    }
    return result;
}

quint64 bytesHash(std::string_view bytes) {
    return quint64(qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), 0));
}

std::shared_ptr<const ThreadFacts> ThreadFacts::compute(const mail::MimeMessage& message) {
    auto facts = std::make_shared<ThreadFacts>();
    const std::optional<QByteArray> header = message.rawHeader("Message-ID");
    const mail::MailEnvelope* envelope = message.envelope();
    if (header) {
        facts->canonicalId = canonicalIdBytes(*header);
    }
    if (!facts->canonicalId && envelope != nullptr && !envelope->messageId.isNull()) {
        facts->canonicalId = canonicalIdBytes(envelope->messageId);
    }
    if (facts->canonicalId) {
        facts->canonicalIdHash = bytesHash(bytesView(*facts->canonicalId));
        facts->mayHoldNul = facts->canonicalId->contains('\0');
    }
    // A Message-ID header that is present but blank identifies nothing: keying on it would
    // put every such message into one conversation.
    facts->keyId =
        pooledBytes(header ? header->trimmed()
                           : (envelope != nullptr ? envelope->messageId.trimmed() : QByteArray()));
    facts->keyIdText = QString::fromUtf8(facts->keyId);
    if (facts->canonicalId && *facts->canonicalId == facts->keyId) {
        facts->canonicalId = facts->keyId;
    }
    facts->keyIdHash = bytesHash(bytesView(facts->keyId));
    // Scanned as one text, References then In-Reply-To, joined by a blank.
    addLinkTokens(facts->tokens, message.references() + ' ' + message.inReplyTo());
    facts->subject = pooled(normalizeSubject(message.subject()));
    facts->subjectHoldsNul = facts->subject.contains(QChar(0));
    facts->subjectLower = facts->subject.isEmpty() ? QStringLiteral("(no subject)")
                                                   : pooled(facts->subject.toLower());
    facts->subjects = pooledList(
        QStringList{facts->subject.isEmpty() ? QStringLiteral("(no subject)") : facts->subject});
    facts->subjectHash = TextHash::of(facts->subject);
    facts->subjectLowerHash = TextHash::of(facts->subjectLower);
    if (const auto date = message.date()) {
        facts->date = date->toMSecsSinceEpoch();
    }
    facts->from = message.from();
    facts->to = message.to();
    facts->cc = message.cc();
    facts->addresses.reserve(std::size_t(facts->from.size() + facts->to.size() + facts->cc.size()));
    addAddresses(*facts, facts->from);
    addAddresses(*facts, facts->to);
    addAddresses(*facts, facts->cc);

    const std::vector<ThreadAddress>& addresses = facts->addresses;
    std::vector<quint32>& byLower = facts->byLower;
    byLower.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        byLower.push_back(quint32(i));
    }
    std::stable_sort(byLower.begin(), byLower.end(),
                     [&](quint32 a, quint32 b) { return addresses[a].lower < addresses[b].lower; });
    byLower.erase(
        std::unique(byLower.begin(), byLower.end(),
                    [&](quint32 a, quint32 b) { return addresses[a].lower == addresses[b].lower; }),
        byLower.end());
    return facts;
}

std::shared_ptr<const ThreadFacts> ThreadFacts::of(const mail::MimeMessage& message) {
    std::shared_ptr<const mail::MimeMessage::DerivedValues> kept = message.derivedValues();
    // The slot holds nothing but these values; typeid on a final class is a pointer compare
    // where a dynamic_cast would walk the class hierarchy.
    if (kept && typeid(*kept) == typeid(ThreadFacts)) {
        return std::static_pointer_cast<const ThreadFacts>(std::move(kept));
    }
    auto facts = compute(message);
    message.setDerivedValues(facts);
    return facts;
}

const ThreadFacts& ThreadFacts::computeAndKeep(const mail::MimeMessage& message) {
    // The record keeps these values (and any they replace) alive until its headers change.
    auto facts = compute(message);
    const ThreadFacts* result = facts.get();
    message.setDerivedValues(std::move(facts));
    return *result;
}

} // namespace wrenlow::app
