/*
 * Converts AccountConfig records to and from JSON. Writing goes through orderedFields, one list of
 * eighteen key and value pairs that fixes both the key order of toJsonText and the key list of
 * jsonKeys, so the two cannot disagree. Reading goes through small per-type helpers that treat a
 * missing key and JSON null alike, fill in defaults for optional keys, and throw
 * AccountFormatError on the first bad value, so a record is either fully read or not returned at
 * all. Lists are written element by element from ordered texts and read back record by record
 * through fromJson.
 */
#include "app/models/account/account_config.h"

#include "app/models/account/account_format_error.h"
#include "app/models/account/ordered_json.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <limits>

namespace wrenlow::app {

namespace {

// Wraps a key in double quotes for error texts, so incomingPort appears as "incomingPort" in the
// message.
QString quoted(const QString& key) {
    return QLatin1Char('"') + key + QLatin1Char('"');
}

// Every read helper reports through this; the throw unwinds out of fromJson and decodeList, so a
// caller never receives a half-filled record.
[[noreturn]] void fail(const QString& detail) {
    throw AccountFormatError(detail);
}

// A key that is not present and a key whose value is JSON null count the same, so the nulls toJson
// writes for empty optionals read back as none.
bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Used for the keys without a default (id, email, kind): absent or null fails with "is missing",
// and any non-text value fails with "is not a text".
QString requiredText(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (isAbsent(value)) {
        fail(quoted(key) + QStringLiteral(" is missing"));
    }
    if (!value.isString()) {
        fail(quoted(key) + QStringLiteral(" is not a text"));
    }
    return value.toString();
}

// Absent or null gives none; a present value must be text, so a number where text is expected
// fails instead of being converted.
std::optional<QString> optionalText(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (isAbsent(value)) {
        return std::nullopt;
    }
    if (!value.isString()) {
        fail(quoted(key) + QStringLiteral(" is not a text"));
    }
    return value.toString();
}

// For text fields stored as a plain QString, where none and the empty text become the same empty
// value.
QString textOrEmpty(const QJsonObject& json, const QString& key) {
    return optionalText(json, key).value_or(QString());
}

// Only numbers written without fraction or exponent count as integers ("993", not
// "993.0"), the same rule a typed reader of the stored text applies.
std::optional<qint64> optionalInteger(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (isAbsent(value)) {
        return std::nullopt;
    }
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    if (!cbor.isInteger()) {
        fail(quoted(key) + QStringLiteral(" is not an integer"));
    }
    return cbor.toInteger();
}

// Missing or null gives the fallback; an integer outside int fails, e.g. 4294967296 is above
// 2147483647 and is rejected here instead of wrapping in the cast below.
int port(const QJsonObject& json, const QString& key, int fallback) {
    const std::optional<qint64> value = optionalInteger(json, key);
    if (!value) {
        return fallback;
    }
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        fail(quoted(key) + QStringLiteral(" is out of range"));
    }
    return static_cast<int>(*value);
}

// A missing or null mode reads as ssl, matching the field defaults; an unknown or differently
// cased name such as "SSL" fails.
Security security(const QJsonObject& json, const QString& key) {
    const std::optional<QString> name = optionalText(json, key);
    if (!name) {
        return Security::ssl;
    }
    const std::optional<Security> value = securityFromName(*name);
    if (!value) {
        fail(quoted(key) + QStringLiteral(" names no security mode"));
    }
    return *value;
}

// Only JSON true and false are accepted; 0, 1 or the text "true" fail.
bool boolean(const QJsonObject& json, const QString& key, bool fallback) {
    const QJsonValue value = json.value(key);
    if (isAbsent(value)) {
        return fallback;
    }
    if (!value.isBool()) {
        fail(quoted(key) + QStringLiteral(" is not a boolean"));
    }
    return value.toBool();
}

// None is stored as an explicit JSON null rather than left out, so every written record carries
// all eighteen keys.
QJsonValue optionalValue(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The single place that fixes the stored key order; adding a field here changes both the written
// text and jsonKeys.
OrderedJsonFields orderedFields(const AccountConfig& a) {
    return {
        {QStringLiteral("id"), a.id},
        {QStringLiteral("displayName"), a.displayName},
        {QStringLiteral("email"), a.email},
        {QStringLiteral("kind"), accountKindName(a.kind)},
        {QStringLiteral("incomingHost"), a.incomingHost},
        {QStringLiteral("incomingPort"), a.incomingPort},
        {QStringLiteral("incomingSecurity"), securityName(a.incomingSecurity)},
        {QStringLiteral("outgoingHost"), a.outgoingHost},
        {QStringLiteral("outgoingPort"), a.outgoingPort},
        {QStringLiteral("outgoingSecurity"), securityName(a.outgoingSecurity)},
        {QStringLiteral("username"), a.username},
        {QStringLiteral("password"), a.password},
        {QStringLiteral("oauthTokenJson"), optionalValue(a.oauthTokenJson)},
        {QStringLiteral("oauthClientId"), optionalValue(a.oauthClientId)},
        {QStringLiteral("avatarUrl"), optionalValue(a.avatarUrl)},
        {QStringLiteral("signature"), a.signature},
        {QStringLiteral("notificationsEnabled"), a.notificationsEnabled},
        {QStringLiteral("colorValue"),
         a.colorValue ? QJsonValue(*a.colorValue) : QJsonValue(QJsonValue::Null)},
    };
}

} // namespace

const QStringList& AccountConfig::jsonKeys() {
    // Built once from a default record and then reused; C++ runs the initializer of a
    // function-local static only once, even with concurrent callers.
    static const QStringList keys = [] {
        QStringList out;
        for (const auto& field : orderedFields(AccountConfig{})) {
            out.append(field.first);
        }
        return out;
    }();
    return keys;
}

QJsonObject AccountConfig::toJson() const {
    // QJsonObject sorts its keys, so this form loses the stored order; toJsonText keeps it.
    return toJsonObject(orderedFields(*this));
}

QByteArray AccountConfig::toJsonText() const {
    return writeOrderedJsonObject(orderedFields(*this));
}

// Keys are read one at a time in this order, and the first failing key is the one reported; keys
// not named here are ignored.
AccountConfig AccountConfig::fromJson(const QJsonObject& json) {
    AccountConfig a;
    a.id = requiredText(json, QStringLiteral("id"));
    a.email = requiredText(json, QStringLiteral("email"));
    // kind has no default: it must be present and name one of the AccountKind values exactly.
    const QString kindName = requiredText(json, QStringLiteral("kind"));
    const std::optional<AccountKind> kind = accountKindFromName(kindName);
    if (!kind) {
        fail(QStringLiteral("\"kind\" names no account kind"));
    }
    a.kind = *kind;
    a.displayName = textOrEmpty(json, QStringLiteral("displayName"));
    a.incomingHost = textOrEmpty(json, QStringLiteral("incomingHost"));
    a.incomingPort = port(json, QStringLiteral("incomingPort"), defaultIncomingPort);
    a.incomingSecurity = security(json, QStringLiteral("incomingSecurity"));
    a.outgoingHost = textOrEmpty(json, QStringLiteral("outgoingHost"));
    a.outgoingPort = port(json, QStringLiteral("outgoingPort"), defaultOutgoingPort);
    a.outgoingSecurity = security(json, QStringLiteral("outgoingSecurity"));
    a.username = textOrEmpty(json, QStringLiteral("username"));
    a.password = textOrEmpty(json, QStringLiteral("password"));
    a.oauthTokenJson = optionalText(json, QStringLiteral("oauthTokenJson"));
    a.oauthClientId = optionalText(json, QStringLiteral("oauthClientId"));
    a.avatarUrl = optionalText(json, QStringLiteral("avatarUrl"));
    a.signature = textOrEmpty(json, QStringLiteral("signature"));
    // A record without this key keeps notifications on, like the field default.
    a.notificationsEnabled = boolean(json, QStringLiteral("notificationsEnabled"), true);
    a.colorValue = optionalInteger(json, QStringLiteral("colorValue"));
    return a;
}

// Each element is already ordered text, so the array is joined from texts rather than built as a
// QJsonArray, which would re-sort the keys.
QString AccountConfig::encodeList(const QList<AccountConfig>& accounts) {
    QList<QByteArray> elements;
    elements.reserve(accounts.size());
    for (const AccountConfig& account : accounts) {
        elements.append(account.toJsonText());
    }
    return QString::fromUtf8(writeJsonArrayOfTexts(elements));
}

QList<AccountConfig> AccountConfig::decodeList(const QString& text) {
    // Works on the UTF-8 bytes of the text; the byte overload does all the checking.
    return decodeList(text.toUtf8());
}

QList<AccountConfig> AccountConfig::decodeList(const QByteArray& utf8) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // Bad JSON syntax, a root that is not an array and an element that is not an object each raise
    // AccountFormatError; an empty array reads as an empty list.
    if (error.error != QJsonParseError::NoError) {
        fail(QStringLiteral("the account list is not JSON (") + error.errorString() +
             QLatin1Char(')'));
    }
    if (!document.isArray()) {
        fail(QStringLiteral("the account list is not an array"));
    }
    const QJsonArray array = document.array();
    QList<AccountConfig> accounts;
    accounts.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            fail(QStringLiteral("an element of the account list is not an object"));
        }
        // fromJson may throw here, which abandons the records read so far.
        accounts.append(fromJson(element.toObject()));
    }
    return accounts;
}

// Example: displayName "  Ann " gives the name "Ann"; a blank or whitespace-only displayName gives
// no name at all.
AccountAddress AccountConfig::senderAddress() const {
    const QString name = displayName.trimmed();
    return AccountAddress{name.isEmpty() ? std::nullopt : std::optional<QString>(name), email};
}

// Only id, displayName, email and kind are set; hosts stay empty, and ports, security modes and
// notifications keep their field defaults.
AccountConfig AccountConfig::demo() {
    AccountConfig a;
    a.id = QString::fromLatin1(demoId);
    a.displayName = QStringLiteral("Demo");
    a.email = QString::fromLatin1(demoEmail);
    a.kind = AccountKind::demo;
    return a;
}

} // namespace wrenlow::app
