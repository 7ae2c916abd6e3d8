#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace wrenlow::app {

// The plain-text body of an outgoing message: the typed body without trailing white space;
// the signature (trailing white space removed) after "-- " on a line of its own, set off by
// an empty line when something precedes it; then the quotation (trimmed) after an empty line,
// or alone when nothing precedes it. The signature is kept whenever there is one, also when
// only a quotation follows an empty body.
QString composeOutgoingText(const QString& body, const QString& signature,
                            const std::optional<QString>& quotedText);

// The text with white space at its end removed.
QString withoutTrailingSpace(const QString& text);

// The media type guessed from the lower-case text after the last "." of the file name;
// "application/octet-stream" without one, or when the "." is the last character.
QByteArray attachmentMediaType(const QString& fileName);

// The file name of an attachment: the last segment of its path.
QString attachmentBaseName(const QString& path);

// "Send later" choices, in `zone`.
enum class SendLaterChoice { inOneHour, tomorrowMorning, nextMondayMorning };
QDateTime sendLaterTime(SendLaterChoice choice, const QDateTime& now,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());

// "Mar 4, 3:07 PM" (United States English) in `zone`.
QString shortSendTime(const QDateTime& time, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace wrenlow::app
