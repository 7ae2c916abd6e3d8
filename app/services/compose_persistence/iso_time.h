#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace wrenlow::app {

// Times are stored as ISO-8601 text in UTC with milliseconds and a closing "Z"
// ("2026-03-01T09:30:00.000Z"); QDateTime has no sub-millisecond part, so microseconds never
// appear.
QString isoUtcText(const QDateTime& time);

// Any ISO-8601 date-time (offset, "Z", or none = local time; fractions of any length; a date
// alone is midnight), converted to UTC. Nothing for anything else.
std::optional<QDateTime> parseIsoDateTime(const QString& text);
std::optional<QDateTime> parseIsoDateTime(const QJsonValue& value);

} // namespace wrenlow::app
