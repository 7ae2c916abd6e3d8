/*
 * Writes times as UTC ISO-8601 text with milliseconds. It parses a looser ISO-8601 form by
 * rewriting the text into the single shape that Qt's ISODateWithMs reader accepts, then converts
 * the result to UTC. Text that does not fit the pattern, or that Qt rejects, gives nothing.
 */
#include "app/services/compose_persistence/iso_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace wrenlow::app {

QString isoUtcText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIsoDateTime(const QString& raw) {
    QString text = raw.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Qt reads at most three fraction digits; cut longer fractions (microseconds) to
    // milliseconds, and accept a space between date and time as ISO 8601's profile RFC 3339
    // does.
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2})?)(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = shape.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    // Worked rewrites: a time "09:30" gains ":00". A fraction "5" becomes ".500" and "123456"
    // becomes ".123". A date alone gets "T00:00:00".
    QString normalised = m.captured(1);
    if (!m.captured(2).isEmpty()) {
        normalised += QLatin1Char('T') + m.captured(2);
        if (m.captured(2).size() == 5) {
            normalised += QStringLiteral(":00");
        }
        if (!m.captured(3).isEmpty()) {
            normalised += QLatin1Char('.') + (m.captured(3) + QStringLiteral("00")).left(3);
        }
    } else {
        normalised += QStringLiteral("T00:00:00");
    }
    // Zone rewrites: "z" becomes "Z", "+0530" becomes "+05:30", and "+05" becomes "+05:00". An
    // empty zone leaves Qt to read the time as local time.
    QString zone = m.captured(4).toUpper();
    if (zone.size() == 5) { // +hhmm
        zone.insert(3, QLatin1Char(':'));
    } else if (zone.size() == 3) { // +hh
        zone += QStringLiteral(":00");
    }
    // Values that fit the pattern but are out of range, such as month 13 or hour 25, are rejected
    // here.
    const QDateTime parsed = QDateTime::fromString(normalised + zone, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed.toUTC();
}

std::optional<QDateTime> parseIsoDateTime(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return parseIsoDateTime(value.toString());
}

} // namespace wrenlow::app
