/*
 * Derives comparable identities for message records: a normalised Message-ID taken from the header
 * or the envelope, a fallback chain of "uid:", "seq:" and "object:" keys, and deduplication of
 * records by account plus Message-ID.
 */
#include "app/models/thread/message_identity.h"

#include <QSet>
#include <unordered_set>

namespace wrenlow::app {

std::optional<QString> accountIdFromOwner(const mail::MimeMessage& message) {
    const QString& owner = message.ownerId();
    if (owner.isEmpty()) {
        return std::nullopt;
    }
    return owner;
}

std::optional<QString> normalizeMessageId(const std::optional<QString>& raw) {
    if (!raw) {
        return std::nullopt;
    }
    QString compact;
    compact.reserve(raw->size());
    for (const QChar c : *raw) {
        if (!c.isSpace()) {
            compact.append(c);
        }
    }
    QStringView inner(compact);
    // The size check keeps a lone "<" from being sliced as if it had both brackets.
    if (inner.size() > 1 && inner.startsWith(QLatin1Char('<')) &&
        inner.endsWith(QLatin1Char('>'))) {
        inner = inner.sliced(1, inner.size() - 2);
    }
    if (inner.isEmpty()) {
        return std::nullopt;
    }
    return QLatin1Char('<') + inner.toString().toLower() + QLatin1Char('>');
}

std::optional<QString> canonicalMessageId(const mail::MimeMessage& message) {
    if (const auto header = message.rawHeader("Message-ID")) {
        // A header that normalises to nothing falls through to the envelope id.
        if (auto id = normalizeMessageId(QString::fromUtf8(*header))) {
            return id;
        }
    }
    if (const mail::MailEnvelope* envelope = message.envelope();
        envelope != nullptr && !envelope->messageId.isNull()) {
        return normalizeMessageId(QString::fromUtf8(envelope->messageId));
    }
    return std::nullopt;
}

QString objectIdentityNumber(const mail::MimeMessage& message) {
    // The number is the record's address, so another record may reuse it once this one is freed.
    return QString::number(reinterpret_cast<quintptr>(&message));
}

QString mailboxMessageIdentity(const mail::MimeMessage& message) {
    if (auto id = canonicalMessageId(message)) {
        return *id;
    }
    if (const auto uid = message.uid()) {
        return QStringLiteral("uid:") + QString::number(*uid);
    }
    if (const auto sequence = message.sequenceId()) {
        return QStringLiteral("seq:") + QString::number(*sequence);
    }
    return QStringLiteral("object:") + objectIdentityNumber(message);
}

QList<mail::MessagePtr> deduplicateRfcMessages(const QList<mail::MessagePtr>& messages,
                                               const AccountIdFunction& accountIdOf) {
    QList<mail::MessagePtr> result;
    result.reserve(messages.size());
    std::unordered_set<const mail::MimeMessage*> seen;
    seen.reserve(std::size_t(messages.size()));
    QSet<QString> keys;
    for (const mail::MessagePtr& message : messages) {
        // Null records and repeated pointers are dropped before any id is read.
        if (!message || !seen.insert(message.get()).second) {
            continue;
        }
        const std::optional<QString> id = canonicalMessageId(*message);
        if (!id) {
            result.append(message);
            continue;
        }
        const std::optional<QString> account = accountIdOf ? accountIdOf(*message) : std::nullopt;
        // The key is "account|id"; without an account function, or when it gives none, the account
        // part is empty, so all such records share one key space.
        const QString key = account.value_or(QString()) + QLatin1Char('|') + *id;
        if (keys.contains(key)) {
            continue;
        }
        keys.insert(key);
        result.append(message);
    }
    return result;
}

} // namespace wrenlow::app
