#pragma once

#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>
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
public:
    // The values kept on `message`, computed and kept on first use.
    static std::shared_ptr<const ThreadFacts> of(const mail::MimeMessage& message);
    static std::shared_ptr<const ThreadFacts> compute(const mail::MimeMessage& message);

    std::optional<QByteArray> canonicalId; // canonicalMessageId as UTF-8
    quint64 canonicalIdHash = 0;
    QByteArray keyId;  // the Message-ID as written (header, else envelope), trimmed; may be empty
    QString keyIdText; // the same as text (a conversation's id)
    quint64 keyIdHash = 0;
    std::vector<LinkToken> tokens; // distinct, of References, then In-Reply-To
    QString subject;               // normalised
    QString subjectLower;          // its lower case ("(no subject)" when empty)
    quint64 subjectHash = 0;
    quint64 subjectLowerHash = 0;
    qint64 date = 0; // ms since the epoch; 0 when missing
    // Some text a participant key is made of holds a NUL character.
    bool mayHoldNul = false;
    bool subjectHoldsNul = false;
    // The address lists stay here so that ThreadAddress::address stays valid.
    QList<mail::MailAddress> from, to, cc;
    std::vector<ThreadAddress> addresses; // From, then To, then Cc
    // Indexes into `addresses` of the distinct lower-case texts, sorted (code-unit order).
    std::vector<quint32> byLower;
};

} // namespace wrenlow::app
