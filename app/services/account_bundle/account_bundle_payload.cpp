/*
 * Turns a decrypted bundle payload into AccountBundleData and back. readChecked checks the schema
 * and version first. It then reads the accounts, because the set of their ids limits what
 * workspaces and portraits may name, and after that the client pair, the creation time and the
 * theme. A defect with a message of its own throws AccountBundleException directly; read() maps
 * every other exception to one generic message. encode writes the same fields in a fixed key
 * order, with portraits in account order, so equal data gives equal text.
 */
#include "app/services/account_bundle/account_bundle_payload.h"

#include "app/models/account/ordered_json.h"
#include "app/services/account_bundle/account_bundle_exception.h"
#include "app/services/account_bundle/account_bundle_format.h"
#include "app/services/compose_persistence/iso_time.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace wrenlow::app::bundle_payload {

namespace {

// Any payload defect without a message of its own.
class PayloadDefect : public std::exception {};

[[noreturn]] void refuse(const char* message) {
    throw AccountBundleException(QString::fromUtf8(message));
}

// JSON numbers arrive as doubles: 1 and 1.0 both pass, while the text "1" does not.
bool isNumber(const QJsonValue& value, int expected) {
    return value.isDouble() && value.toDouble() == double(expected);
}

// A missing value and null both read as empty text; any other type that is not text is a defect.
QString optionalText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return QString();
    }
    if (!value.isString()) {
        throw PayloadDefect();
    }
    return value.toString();
}

QList<AccountConfig> readAccounts(const QJsonValue& value) {
    if (!value.isArray()) {
        throw PayloadDefect();
    }
    QList<AccountConfig> accounts;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject()) {
            throw PayloadDefect();
        }
        // Any exception from AccountConfig::fromJson ends up as the generic damaged-bundle message
        // in read().
        AccountConfig account = AccountConfig::fromJson(element.toObject());
        // Demo accounts are dropped rather than refused, so a bundle that holds only demo accounts
        // fails the emptiness check below.
        if (account.kind != AccountKind::demo) {
            accounts.append(std::move(account));
        }
    }
    if (accounts.isEmpty()) {
        refuse("The bundle does not contain any valid mail accounts.");
    }
    for (const AccountConfig& account : accounts) {
        if (account.email.trimmed().isEmpty()) {
            refuse("The bundle does not contain any valid mail accounts.");
        }
    }
    // Ids must be unique because workspaces and portraits refer to accounts by id; email addresses
    // may repeat here.
    QSet<QString> ids;
    for (const AccountConfig& account : accounts) {
        if (ids.contains(account.id)) {
            refuse("The bundle contains duplicate account identities.");
        }
        ids.insert(account.id);
    }
    return accounts;
}

QList<Workspace> readWorkspaces(const QJsonValue& value, const QSet<QString>& accountIds) {
    // A missing or null list gives no workspaces, and readChecked then adds the Personal
    // workspace.
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isArray()) {
        throw PayloadDefect();
    }
    QList<Workspace> workspaces;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject()) {
            throw PayloadDefect();
        }
        Workspace workspace = Workspace::fromJson(element.toObject());
        // A blank name is refused; the merge matches workspaces by their trimmed, lower-cased
        // name.
        if (workspace.name.trimmed().isEmpty()) {
            refuse("The bundle contains invalid workspace membership.");
        }
        // A workspace without a member list passes, but every listed member must be an account id
        // of this bundle.
        for (const QString& member : workspace.accountIds.value_or(QStringList())) {
            if (!accountIds.contains(member)) {
                refuse("The bundle contains invalid workspace membership.");
            }
        }
        workspaces.append(std::move(workspace));
    }
    return workspaces;
}

QMap<QString, QByteArray> readAvatars(const QJsonValue& value, const QSet<QString>& accountIds) {
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isObject()) {
        throw PayloadDefect();
    }
    const QJsonObject object = value.toObject();
    // All keys and value types are checked before any decoding, so a bad entry is refused without
    // first decoding large ones.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!accountIds.contains(it.key()) || !it.value().isString()) {
            refuse("The bundle contains an invalid account portrait.");
        }
    }
    QMap<QString, QByteArray> avatars;
    qint64 total = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString text = it.value().toString();
        // Base64 never shrinks below three quarters: refuse a huge text before decoding it.
        if (text.size() / 4 * 3 > bundle_format::maxPortraitBytes + 3) {
            refuse("The account portraits in this bundle are unexpectedly large.");
        }
        const auto decoded = QByteArray::fromBase64Encoding(
            text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            throw PayloadDefect();
        }
        // The running total includes earlier portraits. QJsonObject iterates keys in sorted order,
        // so which portrait crosses the total limit follows that order.
        total += decoded.decoded.size();
        if (decoded.decoded.size() > bundle_format::maxPortraitBytes ||
            total > bundle_format::maxTotalPortraitBytes) {
            refuse("The account portraits in this bundle are unexpectedly large.");
        }
        avatars.insert(it.key(), decoded.decoded);
    }
    return avatars;
}

// The payload's times are UTC: one written without an offset is UTC too, never the reader's
// local time (which would move "Created" by hours, across a day boundary).
std::optional<QDateTime> parseUtcDateTime(const QString& text) {
    // Matches a date with no zone, optionally followed by hours and minutes, seconds and a
    // fraction.
    static const QRegularExpression withoutOffset(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2})?(?:[.,]\d+)?)?$)"));
    const QString trimmed = text.trimmed();
    // Text that carries an offset or a Z fails this match and reaches the parser unchanged.
    if (withoutOffset.match(trimmed).hasMatch()) {
        return parseIsoDateTime(trimmed + QLatin1Char('Z'));
    }
    return parseIsoDateTime(trimmed);
}

AccountBundleData readChecked(const QJsonObject& payload) {
    // A schema that is not text reads as empty, so it fails the comparison.
    if (payload.value(QStringLiteral("schema")).toString() != bundle_format::payloadSchema ||
        !isNumber(payload.value(QStringLiteral("version")), bundle_format::payloadVersion)) {
        refuse("This is not a supported Wrenlow account bundle.");
    }
    AccountBundleData data;
    data.accounts = readAccounts(payload.value(QStringLiteral("accounts")));
    // The set serves the membership checks; the list keeps the bundle order for the default
    // Personal workspace.
    QSet<QString> ids;
    QStringList orderedIds;
    for (const AccountConfig& account : data.accounts) {
        ids.insert(account.id);
        orderedIds.append(account.id);
    }
    data.workspaces = readWorkspaces(payload.value(QStringLiteral("workspaces")), ids);
    data.avatars = readAvatars(payload.value(QStringLiteral("avatars")), ids);

    const QJsonValue client = payload.value(QStringLiteral("gmailClient"));
    // A missing or null client leaves both id and secret empty.
    if (!client.isUndefined() && !client.isNull()) {
        if (!client.isObject()) {
            throw PayloadDefect();
        }
        data.id = optionalText(client.toObject(), QStringLiteral("id"));
        data.secret = optionalText(client.toObject(), QStringLiteral("secret"));
    }
    const QJsonValue createdAt = payload.value(QStringLiteral("createdAt"));
    if (!createdAt.isString()) {
        throw PayloadDefect();
    }
    const std::optional<QDateTime> created = parseUtcDateTime(createdAt.toString());
    if (!created) {
        throw PayloadDefect();
    }
    data.createdAt = *created;

    // Also covers an empty array that is present, not only a missing list.
    if (data.workspaces.isEmpty()) {
        data.workspaces.append(personalWorkspace(orderedIds));
    }
    const QJsonValue theme = payload.value(QStringLiteral("allWorkspacesTheme"));
    if (!theme.isUndefined() && !theme.isNull() && !theme.isString()) {
        throw PayloadDefect();
    }
    // A missing, null or blank theme becomes "Aurora"; a theme that is not blank is kept
    // untrimmed.
    data.allWorkspacesTheme =
        theme.toString().trimmed().isEmpty() ? QStringLiteral("Aurora") : theme.toString();
    return data;
}

} // namespace

QByteArray encode(const AccountBundleData& data) {
    QList<QByteArray> accounts;
    for (const AccountConfig& account : data.accounts) {
        accounts.append(account.toJsonText());
    }
    QList<QByteArray> workspaces;
    for (const Workspace& workspace : data.workspaces) {
        workspaces.append(workspace.toJsonText());
    }
    // Portraits follow the account order so equal bundles encode equally.
    OrderedJsonFields avatars;
    // Walking the accounts rather than the map gives account order, and it leaves out portraits
    // keyed by ids that are not accounts.
    for (const AccountConfig& account : data.accounts) {
        const auto it = data.avatars.constFind(account.id);
        if (it != data.avatars.constEnd()) {
            avatars.append({account.id, QString::fromLatin1(it->toBase64())});
        }
    }
    // Keys go through writeJsonValue, so they get the same quoting and escaping as values.
    const auto key = [](const char* name) {
        return writeJsonValue(QJsonValue(QString::fromUtf8(name))) + ':';
    };
    QByteArray out;
    out += '{';
    out += key("schema") + writeJsonValue(bundle_format::payloadSchema) + ',';
    out += key("version") + writeJsonValue(bundle_format::payloadVersion) + ',';
    out += key("createdAt") + writeJsonValue(isoUtcText(data.createdAt)) + ',';
    out += key("accounts") + writeJsonArrayOfTexts(accounts) + ',';
    out += key("workspaces") + writeJsonArrayOfTexts(workspaces) + ',';
    out += key("allWorkspacesTheme") + writeJsonValue(data.allWorkspacesTheme) + ',';
    out += key("gmailClient") +
           writeOrderedJsonObject(
               {{QStringLiteral("id"), data.id}, {QStringLiteral("secret"), data.secret}}) +
           ',';
    out += key("avatars") + writeOrderedJsonObject(avatars);
    out += '}';
    return out;
}

AccountBundleData read(const QJsonObject& payload) {
    try {
        return readChecked(payload);
    } catch (const AccountBundleException&) {
        // Rethrown unchanged, so the specific message reaches the user.
        throw;
    } catch (...) {
        // Wrong types, missing required fields, records that do not read.
        refuse("The Wrenlow account bundle is incomplete or damaged.");
    }
}

// Shared by readChecked and the merge whenever they end up with no workspace.
Workspace personalWorkspace(const QStringList& accountIds) {
    Workspace personal;
    personal.name = QStringLiteral("Personal");
    personal.themeKey = QStringLiteral("Aurora");
    personal.emoji = QString::fromUtf8("\u2709\uFE0F");
    // Set even when the list is empty, so the workspace has an explicit member list rather than
    // none.
    personal.accountIds = accountIds;
    return personal;
}

} // namespace wrenlow::app::bundle_payload
