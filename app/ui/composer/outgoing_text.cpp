/*
 * Helpers for the text and attachments of an outgoing message. They assemble the plain-text body
 * from body, signature and quotation, and guess an attachment's name and media type from its path.
 * They also compute and format send-later times in a given time zone.
 */
#include "app/ui/composer/outgoing_text.h"

#include <QLocale>
#include <QMimeDatabase>

namespace wrenlow::app {

QString withoutTrailingSpace(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

QString composeOutgoingText(const QString& body, const QString& signature,
                            const std::optional<QString>& quotedText) {
    QString text = withoutTrailingSpace(body);
    const QString sig = withoutTrailingSpace(signature);
    if (!sig.isEmpty()) {
        // Body "Hi  " and signature "Ann\n" give "Hi\n\n-- \nAnn". With an empty body the result
        // is "-- \nAnn".
        text = text.isEmpty() ? QStringLiteral("-- \n") + sig
                              : text + QStringLiteral("\n\n-- \n") + sig;
    }
    const QString quote = quotedText ? quotedText->trimmed() : QString();
    if (!quote.isEmpty()) {
        // Alone only when nothing precedes it: an empty body must not cost the signature.
        text = text.isEmpty() ? quote : text + QStringLiteral("\n\n") + quote;
    }
    return text;
}

QByteArray attachmentMediaType(const QString& fileName) {
    static const QByteArray fallback("application/octet-stream");
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name without a "." or ending in one, such as "notes" or "notes.", gets the fallback.
    if (dot < 0 || dot == fileName.size() - 1) {
        return fallback;
    }
    const QString extension = fileName.mid(dot + 1).toLower();
    // A "." that sits in a directory segment, as in "a.b/file", marks no extension.
    if (extension.contains(QLatin1Char('/'))) {
        return fallback;
    }
    const QMimeDatabase db;
    // A fixed stem with the extension makes the lookup go by the extension alone, never by the
    // real name or by any file's contents.
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("attachment.") + extension,
                                              QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
        return fallback;
    }
    return type.name().toLatin1();
}

QString attachmentBaseName(const QString& path) {
    QString name = path;
    // Trailing slashes are dropped first, so "a/b/" gives "b"; the size check keeps a lone "/"
    // from being emptied by the loop.
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1) {
        name.chop(1);
    }
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? name.mid(slash + 1) : name;
}

QDateTime sendLaterTime(SendLaterChoice choice, const QDateTime& now, const QTimeZone& zone) {
    const QDateTime local = now.toTimeZone(zone);
    switch (choice) {
    case SendLaterChoice::inOneHour:
        // Added to `now` itself, so the hour is elapsed time and does not depend on the zone.
        return now.addSecs(3600);
    case SendLaterChoice::tomorrowMorning:
        return QDateTime(local.date().addDays(1), QTime(9, 0), zone);
    case SendLaterChoice::nextMondayMorning: {
        // Monday is day 1; on a Monday the Monday a week later.
        int days = (8 - local.date().dayOfWeek()) % 7;
        if (days == 0) {
            days = 7;
        }
        return QDateTime(local.date().addDays(days), QTime(9, 0), zone);
    }
    }
    // Reached only for a value outside the enumeration.
    return now;
}

QString shortSendTime(const QDateTime& time, const QTimeZone& zone) {
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(time.toTimeZone(zone), QStringLiteral("MMM d, h:mm AP"));
}

} // namespace wrenlow::app
