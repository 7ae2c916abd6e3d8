#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace wrenlow::app {

// The time of a list row or bubble in United States English, local time: the clock time
// today, "Yesterday", the weekday within the last week, "Mar 4" within this year, else
// "3/4/2024". Days are counted as calendar dates, so a daylight-saving change never skips
// "Yesterday"; a date after today shows the month-day (this year) or numeric form.
QString friendlyTime(const std::optional<QDateTime>& time,
                     const QDateTime& now = QDateTime::currentDateTime());

// "Tue, Mar 4, 2025 · 3:07 PM" in local time; empty for none.
QString fullTime(const std::optional<QDateTime>& time);

} // namespace wrenlow::app
