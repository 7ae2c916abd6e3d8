#include "app/services/notifications/mail_notification_target.h"

#include "app/models/account/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace wrenlow::app {

namespace {

// Parses any single JSON value, including a bare text, number or literal at the top level
// (QJsonDocument only takes objects and arrays): the text is read as the only element of an
// array. None when the text is not exactly one JSON value.
std::optional<QJsonValue> parseJsonValue(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("\n]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = document.array();
    if (array.size() != 1) {
        return std::nullopt;
    }
    return array.at(0);
}

std::optional<qint64> truncatedInteger(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double truncated = std::trunc(value.toDouble());
    // Outside the 64-bit range the number names no message: absent rather than a wrapped value.
    if (!std::isfinite(truncated) || truncated < double(std::numeric_limits<qint64>::min()) ||
        truncated >= double(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return qint64(truncated);
}

} // namespace

QString MailNotificationTarget::toPayload() const {
    OrderedJsonFields fields{{QStringLiteral("v"), QJsonValue(1)},
                             {QStringLiteral("accountId"), QJsonValue(accountId)}};
    if (messageId) {
        fields.append({QStringLiteral("messageId"), QJsonValue(*messageId)});
    }
    if (uid) {
        fields.append({QStringLiteral("uid"), QJsonValue(*uid)});
    }
    return QString::fromUtf8(writeOrderedJsonObject(fields));
}

std::optional<MailNotificationTarget>
MailNotificationTarget::fromPayload(const std::optional<QString>& payload) {
    if (!payload || payload->isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QJsonValue> value = parseJsonValue(*payload);
    if (!value) {
        // An older or foreign payload that is only the account's id.
        return MailNotificationTarget{*payload, std::nullopt, std::nullopt};
    }
    if (!value->isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value->toObject();
    const QJsonValue account = object.value(QStringLiteral("accountId"));
    if (!account.isString()) {
        return std::nullopt;
    }
    MailNotificationTarget target;
    target.accountId = account.toString();
    const QJsonValue messageId = object.value(QStringLiteral("messageId"));
    if (messageId.isString()) {
        target.messageId = messageId.toString();
    }
    target.uid = truncatedInteger(object.value(QStringLiteral("uid")));
    return target;
}

} // namespace wrenlow::app
