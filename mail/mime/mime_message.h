#pragma once

#include "mail/mime/body_part.h"
#include "mail/mime/mail_address.h"
#include "mail/mime/mail_attachment.h"
#include "mail/mime/mail_envelope.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace wrenlow::mail {

class MimeMessage;
using MessagePtr = std::shared_ptr<MimeMessage>;

// Marker headers the client adds to records whose body is missing, partial or failed.
inline constexpr char kEnvelopeOnlyHeader[] = "X-Wrenlow-Envelope-Only";
inline constexpr char kPartialBodyHeader[] = "X-Wrenlow-Partial-Body";
inline constexpr char kHydrationFailedHeader[] = "X-Wrenlow-Hydration-Failed";

// The message record: headers, envelope, server attributes, flags, body structure and body.
//
// Storage is compact: a parsed message keeps only its raw bytes plus an index of header
// offsets; decoded values (subject, date, addresses, texts, structure) are computed on first
// use and kept. Envelope-only records hold the raw envelope fields only. Const accessors may
// run on several threads at once; setters need exclusive access (records are shared by
// pointer and changed on the main thread; the background worker works on a `clone()`).
class MimeMessage {
public:
    struct Header {
        QByteArray name;
        QByteArray value; // raw, as received (folding kept, no trailing CRLF)
        bool operator==(const Header&) const = default;
    };

    MimeMessage();
    explicit MimeMessage(MailEnvelope envelope); // envelope-only record
    ~MimeMessage();
    MimeMessage(const MimeMessage&) = delete;
    MimeMessage& operator=(const MimeMessage&) = delete;

    // Parses RFC 822 bytes (any line endings). Never fails: broken input gives a record with
    // whatever headers could be read; the whole input is kept as the content.
    static MessagePtr parse(const QByteArray& rfc822);
    static MessagePtr fromEnvelope(MailEnvelope envelope);
    // A deep copy (for handing to another thread).
    MessagePtr clone() const;

    // ---- headers
    QList<Header> headers() const;             // in order as received
    bool hasHeader(QByteArrayView name) const; // case-insensitive
    // Raw value of the first header of that name (folding removed, trimmed); none if absent.
    std::optional<QByteArray> rawHeader(QByteArrayView name) const;
    QList<QByteArray> rawHeaders(QByteArrayView name) const; // every occurrence, unfolded
    // Decoded text of the first header of that name (RFC 2047, undeclared 8-bit as UTF-8 or
    // windows-1252); none if absent.
    std::optional<QString> header(QByteArrayView name) const;
    // Replaces the first header of that name (dropping later ones) or appends it. `value` is
    // raw header text (ASCII, or already encoded).
    void setHeader(const QByteArray& name, const QByteArray& value);
    void addHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(QByteArrayView name); // every occurrence

    // ---- decoded header values (header first, else the envelope), computed once
    // Decoded subject; a null string when neither the header nor the envelope has one.
    QString subject() const;
    std::optional<QDateTime> date() const; // none when missing or unparseable
    QList<MailAddress> from() const;
    QList<MailAddress> sender() const;
    QList<MailAddress> replyTo() const;
    QList<MailAddress> to() const;
    QList<MailAddress> cc() const;
    QList<MailAddress> bcc() const;
    // Raw ids, trimmed (angle brackets kept); empty when none.
    QByteArray messageId() const;
    QByteArray inReplyTo() const;
    QByteArray references() const;

    // ---- values derived by a higher layer
    // What the thread builder computes from this record's headers, kept with the record so
    // that it is computed once per record rather than on every rebuild. Dropped whenever the
    // headers or the envelope change; not copied by clone().
    class DerivedValues {
    public:
        virtual ~DerivedValues() = default;
    };
    std::shared_ptr<const DerivedValues> derivedValues() const;
    void setDerivedValues(std::shared_ptr<const DerivedValues> values) const;
    // Whether From, To, Cc or Bcc names an address (an e-mail text that is not blank), decided
    // without keeping the decoded lists on the record.
    bool namesAnyAddress() const;
    // The same values without a lock or a reference count, for code that reads them for many
    // records in a row. The pointer stays valid while the record lives and its headers and
    // envelope are unchanged, even after setDerivedValues replaces the values (replaced values
    // are kept until then).
    const DerivedValues* derivedValuesView() const {
        return derivedView_.load(std::memory_order_acquire);
    }

    // ---- flags (IMAP system flags and keywords)
    QStringList flags() const; // \Seen and \Flagged first when set, then the others in order
    void setFlags(const QStringList& flags);
    bool hasFlag(const QString& flag) const; // case-insensitive
    void setFlag(const QString& flag, bool on);
    bool isSeen() const { return seen_; }
    void setSeen(bool on) {
        if (seen_ != on) {
            seen_ = on;
            seenChanges_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // How many times any record's \Seen flag has changed in this process. Flags change in
    // place on shared records, so a cached count of unseen records is only good while this
    // number stays the same.
    static quint64 seenChanges() { return seenChanges_.load(std::memory_order_relaxed); }
    bool isFlagged() const { return flagged_; }
    void setFlagged(bool on) { flagged_ = on; }

    // ---- server attributes
    std::optional<quint32> uid() const { return uid_; }
    void setUid(std::optional<quint32> uid) { uid_ = uid; }
    std::optional<quint32> sequenceId() const { return sequenceId_; }
    void setSequenceId(std::optional<quint32> id) { sequenceId_ = id; }
    std::optional<qint64> size() const { return size_; } // server size; may be negative (unusable)
    void setSize(std::optional<qint64> size) { size_ = size; }
    std::optional<quint64> modSeq() const { return rare_ ? rare_->modSeq : std::nullopt; }
    void setModSeq(std::optional<quint64> modSeq) {
        if (modSeq || rare_) {
            rare().modSeq = modSeq;
        }
    }
    std::optional<quint64> globalId() const { return rare_ ? rare_->globalId : std::nullopt; }
    void setGlobalId(std::optional<quint64> id) {
        if (id || rare_) {
            rare().globalId = id;
        }
    }
    std::optional<QDateTime> internalDate() const;
    void setInternalDate(std::optional<QDateTime> date);
    // Opaque owner slot (the app keeps the account id here).
    const QString& ownerId() const { return ownerId_; }
    void setOwnerId(const QString& id) { ownerId_ = id; }

    // ---- envelope
    const MailEnvelope* envelope() const { return envelope_.get(); } // null when none
    void setEnvelope(MailEnvelope envelope);

    // ---- body structure and content
    // The structure set from BODYSTRUCTURE, else derived from the full content; null when
    // neither exists.
    std::shared_ptr<const BodyPart> bodyStructure() const;
    void setBodyStructure(BodyPart root);

    bool hasFullContent() const { return fullContent_; } // parsed from RFC 822 bytes
    bool hasFetchedSections() const { return rare_ && !rare_->fetched.isEmpty(); }
    // Stores one section's content as fetched (BODY[section]: still transfer-encoded).
    void setFetchedSection(const QByteArray& sectionId, const QByteArray& bytes);
    std::optional<QByteArray> fetchedSection(const QByteArray& sectionId) const;

    // First text/plain and text/html body parts decoded to Unicode (transfer encoding and
    // charset, with fallbacks); attachments and attached messages are not searched. None when
    // there is no such part or its content is not available. Never throws.
    std::optional<QString> decodeTextPlainPart() const;
    std::optional<QString> decodeTextHtmlPart() const;
    QList<MailAttachment> attachments() const;
    bool hasAttachments() const; // any attachment that is not shown inline
    // Decoded bytes (transfer encoding removed) of the part with that section id; none when
    // the part or its content is not available.
    std::optional<QByteArray> decodedPartContent(const QByteArray& sectionId) const;

    // RFC 822 bytes: the parsed bytes with header changes applied (unchanged input renders
    // byte for byte); for a record without content, its headers and an empty body.
    QByteArray render() const;
    // Same without Bcc headers, for handing to an SMTP server.
    QByteArray renderWithoutBcc() const;

private:
    struct HeaderSpan {
        quint32 nameOffset;
        quint32 nameLength;
        quint32 valueOffset;
        quint32 valueLength;
    };
    // The header index: two 32-bit words per header while every offset and length fits 16
    // bits (any header block under 64 KiB, so every cached envelope), four otherwise.
    class SpanIndex {
    public:
        class Iterator {
        public:
            Iterator(const SpanIndex* index, std::size_t at) : index_(index), at_(at) {}
            HeaderSpan operator*() const { return index_->at(at_); }
            Iterator& operator++() {
                ++at_;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return at_ != other.at_; }

        private:
            const SpanIndex* index_;
            std::size_t at_;
        };

        std::size_t size() const { return words_.size() / (wide_ ? 4 : 2); }
        bool empty() const { return words_.empty(); }
        void clear() {
            words_.clear();
            wide_ = false;
        }
        HeaderSpan at(std::size_t i) const {
            if (wide_) {
                const quint32* w = words_.data() + 4 * i;
                return HeaderSpan{w[0], w[1], w[2], w[3]};
            }
            const quint32* w = words_.data() + 2 * i;
            return HeaderSpan{w[0] & 0xffff, w[0] >> 16, w[1] & 0xffff, w[1] >> 16};
        }
        void push_back(const HeaderSpan& span);
        void setLastValueLength(quint32 length);
        void shrink() { words_.shrink_to_fit(); }
        Iterator begin() const { return Iterator(this, 0); }
        Iterator end() const { return Iterator(this, size()); }

    private:
        void widen();
        std::vector<quint32> words_;
        bool wide_ = false;
    };
    struct Cache;
    struct ContentCache;
    struct DerivedSlot;

    void indexHeaders();
    void replaceHeaderBlock(const QByteArray& block);
    void dropDerivedValues();
    QByteArrayView bodyView() const;
    std::optional<HeaderSpan> findHeader(QByteArrayView name) const;
    QList<MailAddress> addresses(QByteArrayView name,
                                 QList<MailEnvelope::Address> MailEnvelope::*field) const;
    const ContentCache& content() const;

    // What few records have (server extensions, keywords, fetched sections), kept out of line
    // so that a pool of envelope-only records does not pay for it.
    struct Rare {
        std::optional<quint64> modSeq;
        std::optional<quint64> globalId;
        std::optional<QDateTime> internalDate;
        QStringList otherFlags;
        QHash<QByteArray, QByteArray> fetched;
    };
    Rare& rare() {
        if (!rare_) {
            rare_ = std::make_unique<Rare>();
        }
        return *rare_;
    }

    // Ordered for packing: pools hold tens of thousands of records.
    QByteArray raw_; // header block + empty line + body (full content), or the header block
    SpanIndex spans_;
    QString ownerId_;
    std::optional<qint64> size_;
    std::shared_ptr<const BodyPart> structure_; // set from BODYSTRUCTURE
    std::unique_ptr<MailEnvelope> envelope_;
    std::unique_ptr<Rare> rare_;
    mutable std::unique_ptr<Cache> cache_;
    mutable std::unique_ptr<ContentCache> content_;
    mutable std::unique_ptr<DerivedSlot> derived_;
    mutable std::atomic<const DerivedValues*> derivedView_{nullptr}; // owned by derived_
    std::optional<quint32> uid_;
    std::optional<quint32> sequenceId_;
    quint32 bodyOffset_ = 0;
    bool fullContent_ = false;
    bool seen_ = false;
    inline static std::atomic<quint64> seenChanges_{0};
    bool flagged_ = false;
};

} // namespace wrenlow::mail
