#include "app/ui/widgets/time_format.h"

#include <QLocale>
#include <QTimeZone>

namespace wrenlow::app {

namespace {

const QLocale& usEnglish() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// `time` seen in the zone `now` is expressed in (local time for the usual current time).
QDateTime inZoneOf(const QDateTime& time, const QDateTime& now) {
    if (now.timeSpec() == Qt::LocalTime) {
        return time.toLocalTime();
    }
    return time.toTimeZone(now.timeZone());
}

} // namespace

QString friendlyTime(const std::optional<QDateTime>& time, const QDateTime& now) {
    if (!time || !time->isValid()) {
        return {};
    }
    const QDateTime local = inZoneOf(*time, now);
    const QDate day = local.date();
    const QDate today = now.date();
    // Calendar days, not 24-hour spans: the night of a daylight-saving change is 23 or 25
    // hours long and must still count as one day.
    const qint64 daysAgo = day.daysTo(today);
    if (daysAgo == 0) {
        return usEnglish().toString(local.time(), QStringLiteral("h:mm AP"));
    }
    if (daysAgo == 1) {
        return QStringLiteral("Yesterday");
    }
    // A weekday names a day of the past week only; a later date gets a date.
    if (daysAgo > 1 && daysAgo < 7) {
        return usEnglish().toString(day, QStringLiteral("ddd"));
    }
    if (day.year() == today.year()) {
        return usEnglish().toString(day, QStringLiteral("MMM d"));
    }
    return usEnglish().toString(day, QStringLiteral("M/d/yyyy"));
}

QString fullTime(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) {
        return {};
    }
    return usEnglish().toString(time->toLocalTime(), QStringLiteral("ddd, MMM d, yyyy · h:mm AP"));
}

} // namespace wrenlow::app
