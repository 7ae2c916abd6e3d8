/*
 * Turns an account into compact JSON array texts that are equal exactly when their fields match.
 * The mailbox fingerprint trims and lower-cases the email and the hosts. The connection
 * fingerprint wraps it with the password and the token JSON, or null when there is no token.
 */
#include "app/state/account_fingerprint.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace wrenlow::app {

QString accountMailboxFingerprint(const AccountConfig& account) {
    const QJsonArray parts{
        accountKindName(account.kind),
        account.email.trimmed().toLower(),
        account.username.isEmpty() ? account.email : account.username,
        account.incomingHost.trimmed().toLower(),
        account.incomingPort,
        securityName(account.incomingSecurity),
        account.outgoingHost.trimmed().toLower(),
        account.outgoingPort,
        securityName(account.outgoingSecurity),
    };
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

QString accountConnectionFingerprint(const AccountConfig& account) {
    const QJsonArray parts{
        accountMailboxFingerprint(account),
        account.password,
        account.oauthTokenJson ? QJsonValue(*account.oauthTokenJson) : QJsonValue(QJsonValue::Null),
    };
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

} // namespace wrenlow::app
