/*
 * Builds cache keys and normalized sizes for HTML preview pictures. htmlPreviewSnapshotKey hashes
 * a message identity, the decoded HTML and the corner CSS, then appends the normalized size, so
 * the key changes whenever the body, corners or size change. The identity is the canonical
 * Message-ID when one exists. Otherwise it is sender, recipients, subject, UTC date, UID and
 * sequence number joined by newlines, with "null" for each missing value.
 */
#include "app/services/html_preview/html_preview_snapshot_key.h"

#include "app/models/thread/conversation_text.h"
#include "app/models/thread/message_identity.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QTimeZone>
#include <cmath>

namespace wrenlow::app {

namespace {

const QString kNull = QStringLiteral("null");

int normalized(double value, int fallback, int low, int high) {
    if (!std::isfinite(value)) {
        return fallback;
    }
    // std::round sends 63.5 to 64 and -0.5 to -1. For example, a height of 812.4 rounds to 812 and
    // is then clamped to 800.
    const double rounded = std::round(value); // halves away from zero
    if (rounded < low) {
        return low;
    }
    if (rounded > high) {
        return high;
    }
    return int(rounded);
}

QString lowerEmails(const QList<mail::MailAddress>& addresses) {
    if (addresses.isEmpty()) {
        return kNull;
    }
    QStringList emails;
    emails.reserve(addresses.size());
    for (const mail::MailAddress& address : addresses) {
        emails.append(address.email.toLower());
    }
    return emails.join(QLatin1Char(','));
}

// Identity of a message without a Message-ID: what the user would recognise it by.
QString fallbackIdentity(const mail::MimeMessage& message) {
    const QString subject = message.subject();
    const std::optional<QDateTime> date = message.date();
    QString dateText = kNull;
    if (date && date->isValid()) {
        // Converted to UTC so the same instant gives the same text in any time zone. A Z is
        // appended whenever the formatted text lacks one.
        dateText = date->toTimeZone(QTimeZone::utc()).toString(Qt::ISODateWithMs);
        if (!dateText.endsWith(QLatin1Char('Z'))) {
            dateText += QLatin1Char('Z');
        }
    }
    const QStringList values{
        lowerEmails(message.from()),
        lowerEmails(message.to()),
        subject.isNull() ? kNull : subject,
        dateText,
        message.uid() ? QString::number(*message.uid()) : kNull,
        message.sequenceId() ? QString::number(*message.sequenceId()) : kNull,
    };
    return values.join(QLatin1Char('\n'));
}

} // namespace

int normalizedPreviewWidth(double width) {
    return normalized(width, 380, 64, 1200);
}

int normalizedPreviewHeight(double height) {
    return normalized(height, 140, 64, 800);
}

QString htmlPreviewCornerCss(bool fromMe) {
    return fromMe ? QStringLiteral("16.0px 16.0px 5px 16.0px")
                  : QStringLiteral("16.0px 16.0px 16.0px 5px");
}

QString htmlPreviewSnapshotKey(const mail::MimeMessage& message, const QString& corners,
                               double height, double width) {
    const std::optional<QString> id = canonicalMessageId(message);
    const QString identity = id ? *id : fallbackIdentity(message);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(identity.toUtf8());
    hash.addData("\n");
    // A message without decodable HTML contributes an empty string here.
    hash.addData(decodeHtmlTextSafely(message).value_or(QString()).toUtf8());
    hash.addData("\n");
    hash.addData(corners.toUtf8());
    // For example, width 380 and height 140 give a key that ends in ":380x140".
    return QStringLiteral("html-preview-v1:") + QString::fromLatin1(hash.result().toHex()) +
           QLatin1Char(':') + QString::number(normalizedPreviewWidth(width)) + QLatin1Char('x') +
           QString::number(normalizedPreviewHeight(height));
}

} // namespace wrenlow::app
