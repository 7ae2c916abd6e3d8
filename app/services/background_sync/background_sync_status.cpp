/*
 * Converts the background-sync status record to and from versioned JSON text and applies partial
 * updates to it. toJsonText writes the fields in a fixed order, with UTC ISO times and null for
 * absent values. fromJsonText rejects the whole text unless it is an object with version 1, and
 * otherwise falls back to a default for each unreadable field. copyWith changes only the fields
 * given in Changes, which is how a run records its start and its completion.
 */
#include "app/services/background_sync/background_sync_status.h"

#include "app/models/account/ordered_json.h"
#include "app/services/compose_persistence/iso_time.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace wrenlow::app {

namespace {

QJsonValue timeValue(const std::optional<QDateTime>& time) {
    // An absent time is written as JSON null.
    return time ? QJsonValue(isoUtcText(*time)) : QJsonValue(QJsonValue::Null);
}

// Non-strings and unparsable text give no time. A time written in UTC reads back as the same
// instant in local time.
std::optional<QDateTime> readTime(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    const std::optional<QDateTime> parsed = parseIsoDateTime(value.toString());
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->toLocalTime();
}

// Truncates toward zero: 3.9 gives 3 and -2.7 gives -2. The upper test uses >= because the largest
// qint64 becomes 2^63 as a double, which would not fit; for example, 1e19 gives 0.
qint64 readCount(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double truncated = std::trunc(value.toDouble());
    if (!std::isfinite(truncated) || truncated < double(std::numeric_limits<qint64>::min()) ||
        truncated >= double(std::numeric_limits<qint64>::max())) {
        return 0;
    }
    return qint64(truncated);
}

} // namespace

// Only values that are present overwrite fields, so a missing value in Changes can never clear a
// field; only clearLastError can clear the error.
BackgroundSyncStatus BackgroundSyncStatus::copyWith(const Changes& changes) const {
    BackgroundSyncStatus copy = *this;
    if (changes.lastStartedAt) {
        copy.lastStartedAt = changes.lastStartedAt;
    }
    if (changes.lastCompletedAt) {
        copy.lastCompletedAt = changes.lastCompletedAt;
    }
    if (changes.successfulAccounts) {
        copy.successfulAccounts = *changes.successfulAccounts;
    }
    if (changes.failedAccounts) {
        copy.failedAccounts = *changes.failedAccounts;
    }
    if (changes.cachedMessages) {
        copy.cachedMessages = *changes.cachedMessages;
    }
    if (changes.postedNotifications) {
        copy.postedNotifications = *changes.postedNotifications;
    }
    if (changes.systemNotificationsAllowed) {
        copy.systemNotificationsAllowed = changes.systemNotificationsAllowed;
    }
    // Checked first, so clearLastError wins over a lastError given in the same Changes.
    if (changes.clearLastError) {
        copy.lastError.reset();
    } else if (changes.lastError) {
        copy.lastError = changes.lastError;
    }
    return copy;
}

QString BackgroundSyncStatus::toJsonText() const {
    const OrderedJsonFields fields{
        {QStringLiteral("version"), QJsonValue(1)},
        {QStringLiteral("scheduled"), QJsonValue(scheduled)},
        {QStringLiteral("lastStartedAt"), timeValue(lastStartedAt)},
        {QStringLiteral("lastCompletedAt"), timeValue(lastCompletedAt)},
        {QStringLiteral("successfulAccounts"), QJsonValue(successfulAccounts)},
        {QStringLiteral("failedAccounts"), QJsonValue(failedAccounts)},
        {QStringLiteral("cachedMessages"), QJsonValue(cachedMessages)},
        {QStringLiteral("postedNotifications"), QJsonValue(postedNotifications)},
        {QStringLiteral("systemNotificationsAllowed"), systemNotificationsAllowed
                                                           ? QJsonValue(*systemNotificationsAllowed)
                                                           : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lastError"),
         lastError ? QJsonValue(*lastError) : QJsonValue(QJsonValue::Null)},
    };
    // The helper keeps the listed order, so the output is stable from one write to the next.
    return QString::fromUtf8(writeOrderedJsonObject(fields));
}

BackgroundSyncStatus BackgroundSyncStatus::fromJsonText(const QString& text) {
    // Empty or whitespace-only text gives the default record.
    if (text.trimmed().isEmpty()) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    // The version must be the number 1; the string "1" or 2 gives the default record.
    if (!version.isDouble() || version.toDouble() != 1.0) {
        return {};
    }
    BackgroundSyncStatus status;
    // Only JSON true counts; any other value, or a missing key, reads as false.
    status.scheduled = object.value(QStringLiteral("scheduled")) == QJsonValue(true);
    status.lastStartedAt = readTime(object.value(QStringLiteral("lastStartedAt")));
    status.lastCompletedAt = readTime(object.value(QStringLiteral("lastCompletedAt")));
    status.successfulAccounts = readCount(object.value(QStringLiteral("successfulAccounts")));
    status.failedAccounts = readCount(object.value(QStringLiteral("failedAccounts")));
    status.cachedMessages = readCount(object.value(QStringLiteral("cachedMessages")));
    status.postedNotifications = readCount(object.value(QStringLiteral("postedNotifications")));
    const QJsonValue allowed = object.value(QStringLiteral("systemNotificationsAllowed"));
    // A null or non-boolean value leaves permission unknown.
    if (allowed.isBool()) {
        status.systemNotificationsAllowed = allowed.toBool();
    }
    const QJsonValue lastError = object.value(QStringLiteral("lastError"));
    if (lastError.isString()) {
        status.lastError = lastError.toString();
    }
    return status;
}

} // namespace wrenlow::app
