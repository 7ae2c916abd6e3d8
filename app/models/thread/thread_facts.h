#pragma once

#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace wrenlow::app {

// A polynomial hash over UTF-16 code units. The hash of "a|b" follows from the hashes of "a"
// and "b" and the length of "b", so participant keys are hashed without being built.
struct TextHash {
    static constexpr quint64 kBase = 0x9e3779b97f4a7c15ULL;

    static quint64 of(QStringView text);
    // B^n for a text of n code units.
    static quint64 power(qsizetype n);
    // The hash of `left` + `separator` + `right`.
    static quint64 join(quint64 left, char16_t separator, quint64 right, quint64 rightPower) {
        return (left * kBase + quint64(separator) + 1) * rightPower + right;
    }
};

// Hash of a byte string (ids, link tokens).
quint64 bytesHash(std::string_view bytes);

inline std::string_view bytesView(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// One address of a message as the thread builder compares it.
struct ThreadAddress {
    const mail::MailAddress* address = nullptr; // into ThreadFacts::from/to/cc
    QString lower;                              // the e-mail text in lower case
    QString canonical;                          // canonicalMailboxAddress, default domains
    quint64 lowerHash = 0;                      // TextHash of lower
    quint64 lowerPower = 1;                     // TextHash::power(lower.size())
    quint64 canonicalHash = 0;                  // TextHash of canonical
};

// Equal byte strings: by pointer first (ids are shared between the records that name them).
inline bool sameBytes(std::string_view a, std::string_view b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// Equal texts: by pointer first (the records share their address and subject texts).
inline bool sameText(QStringView a, QStringView b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// One "<…>" token of the References and In-Reply-To text, sharing its bytes with every other
// record that names the same id.
struct LinkToken {
    QByteArray text;
    quint64 hash = 0;
};

// What the thread builder needs of a record's headers. It depends on nothing but the headers,
// so it is computed once per record and kept on it (the record drops it when its headers
// change): a thread list is rebuilt far more often than records arrive.
class ThreadFacts final : public mail::MimeMessage::DerivedValues {
    static const ThreadFacts& computeAndKeep(const mail::MimeMessage& message);

public:
    // The values kept on `message`, computed and kept on first use.
    static std::shared_ptr<const ThreadFacts> of(const mail::MimeMessage& message);
    // The same without taking a reference: valid while the record lives with unchanged headers.
    static const ThreadFacts& kept(const mail::MimeMessage& message) {
        const mail::MimeMessage::DerivedValues* values = message.derivedValuesView();
        // The slot holds nothing but these values; typeid on a final class is a pointer
        // compare where a dynamic_cast would walk the class hierarchy.
        if (values != nullptr && typeid(*values) == typeid(ThreadFacts)) {
            return *static_cast<const ThreadFacts*>(values);
        }
        return computeAndKeep(message);
    }
    static std::shared_ptr<const ThreadFacts> compute(const mail::MimeMessage& message);

    // The fields a build reads for every record come first, so that they share the first
    // cache lines of the object.
    qint64 date = 0; // ms since the epoch; 0 when missing
    quint64 canonicalIdHash = 0;
    quint64 keyIdHash = 0;
    quint64 subjectHash = 0;
    quint64 subjectLowerHash = 0;
    // Some text a participant key is made of holds a NUL character.
    bool mayHoldNul = false;
    bool subjectHoldsNul = false;
    QByteArray keyId; // the Message-ID as written (header, else envelope), trimmed; may be empty
    std::vector<LinkToken> tokens;        // distinct, of References, then In-Reply-To
    std::vector<ThreadAddress> addresses; // From, then To, then Cc
    // Indexes into `addresses` of the distinct lower-case texts, sorted (code-unit order).
    std::vector<quint32> byLower;
    QString subject;      // normalised
    QString subjectLower; // its lower case ("(no subject)" when empty)
    // canonicalMessageId as UTF-8; shares keyId's bytes when the two are equal (nearly every
    // id is written in its canonical form).
    std::optional<QByteArray> canonicalId;

    QString keyIdText; // the Message-ID as text (a conversation's id)
    // The subjects of a conversation of this record alone: the subject, "(no subject)" for
    // none. Shared by every record with the same subject.
    QStringList subjects;
    // The address lists stay here so that ThreadAddress::address stays valid.
    QList<mail::MailAddress> from, to, cc;
};

} // namespace wrenlow::app
