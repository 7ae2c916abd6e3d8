#pragma once

#include "app/models/account/account_address.h"
#include "app/models/account/account_kind.h"
#include "app/models/account/security.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// One mailbox the user has added. `id`, `email` and `kind` never change after creation; two
// records are the same account exactly when their ids are equal.
struct AccountConfig {
    static constexpr int defaultIncomingPort = 993;
    static constexpr int defaultOutgoingPort = 465;

    QString id;          // random version-4 UUID text; "demo" for the demo account
    QString displayName; // shown to recipients and in the sidebar
    QString email;
    AccountKind kind = AccountKind::imap;
    QString incomingHost; // IMAP server, or the POP3 server for kind pop3
    int incomingPort = defaultIncomingPort;
    Security incomingSecurity = Security::ssl;
    QString outgoingHost; // SMTP server
    int outgoingPort = defaultOutgoingPort;
    Security outgoingSecurity = Security::ssl;
    QString username; // empty: the e-mail address is the login name
    QString password; // empty for OAuth accounts
    std::optional<QString> oauthTokenJson;
    std::optional<QString> oauthClientId;
    std::optional<QString> avatarUrl;
    QString signature;
    bool notificationsEnabled = true;
    std::optional<qint64> colorValue; // 32-bit ARGB; none: the colour derived from the account

    // The eighteen JSON keys in their stored order.
    static const QStringList& jsonKeys();

    // All eighteen keys; none values as JSON null, enumerations by name.
    QJsonObject toJson() const;
    // Compact JSON text of toJson() with the keys in their stored order.
    QByteArray toJsonText() const;

    // Reads one record. Throws AccountFormatError when a required key is missing or a value
    // has the wrong JSON type or an unknown enumeration name.
    static AccountConfig fromJson(const QJsonObject& json);

    // JSON text of the array of records, in list order.
    static QString encodeList(const QList<AccountConfig>& accounts);
    // Reads a list written by encodeList. The root must be an array of objects; any bad
    // element fails the whole list (AccountFormatError).
    static QList<AccountConfig> decodeList(const QString& text);
    static QList<AccountConfig> decodeList(const QByteArray& utf8);

    // Display name trimmed (none when blank) and the e-mail address.
    AccountAddress senderAddress() const;

    // The built-in demo account.
    static AccountConfig demo();
    static constexpr const char* demoId = "demo";
    static constexpr const char* demoEmail = "demo@wrenlow.example";

    friend bool operator==(const AccountConfig&, const AccountConfig&) = default;
};

} // namespace wrenlow::app
