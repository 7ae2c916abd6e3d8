/*
 * Rewrites cid: references in an HTML body into base64 data URIs built from the message's own MIME
 * parts. partsByContentId maps the normalized Content-ID of each non-multipart part to its section
 * and type. inlineCidImages scans the HTML, decodes and normalizes each reference, looks it up,
 * and substitutes the part's bytes; a reference with no match, or with a missing or empty part,
 * stays as written. Both sides use normalizeCid, so lookups ignore angle brackets, surrounding
 * whitespace and case.
 */
#include "app/services/html_view/cid_images.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <optional>

namespace wrenlow::app {

namespace {

struct CidPart {
    QByteArray section;
    QByteArray mimeType;
};

QHash<QString, CidPart> partsByContentId(const mail::MimeMessage& message) {
    QHash<QString, CidPart> parts;
    const auto structure = message.bodyStructure();
    if (!structure) {
        return parts;
    }
    structure->forEach([&parts](const mail::BodyPart& part) {
        if (part.isMultipart() || part.contentId.trimmed().isEmpty()) {
            return;
        }
        // A later part with the same id replaces the earlier one.
        parts.insert(normalizeCid(QString::fromUtf8(part.contentId)),
                     CidPart{part.section, part.mimeType()});
    });
    return parts;
}

// Percent-decodes a URI component; malformed escapes leave the reference as written.
QString decodeReference(const QString& reference) {
    // Matches a percent sign not followed by two hex digits, so "img%2" or "50%x" is returned
    // unchanged.
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (badEscape.match(reference).hasMatch()) {
        return reference;
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(reference.toUtf8());
    const QString text = QString::fromUtf8(decoded);
    // Bytes that are not UTF-8 make the decoding fail.
    if (text.toUtf8() != decoded) {
        return reference;
    }
    return text;
}

} // namespace

QString normalizeCid(const QString& value) {
    QString cid = value.trimmed();
    if (cid.startsWith(QLatin1Char('<'))) {
        cid.remove(0, 1);
    }
    if (cid.endsWith(QLatin1Char('>'))) {
        cid.chop(1);
    }
    return cid.toLower();
}

QString inlineCidImages(const mail::MimeMessage& message, const QString& html) {
    // A reference runs up to the first whitespace, quote or angle bracket, so it can swallow a
    // trailing ")" from CSS.
    static const QRegularExpression reference(QStringLiteral("cid:([^\\s\"'<>]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Without any "cid:" the HTML is returned untouched and the body structure is never walked.
    if (!html.contains(QLatin1String("cid:"), Qt::CaseInsensitive)) {
        return html;
    }
    const QHash<QString, CidPart> parts = partsByContentId(message);
    // Each part is decoded once however often the HTML refers to it.
    QHash<QByteArray, std::optional<QString>> dataUris;

    QString result;
    result.reserve(html.size());
    qsizetype last = 0;
    auto matches = reference.globalMatch(html);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(html).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();

        QString referenceText = match.captured(1);
        QString trailing;
        auto part = parts.constFind(normalizeCid(decodeReference(referenceText)));
        // An unquoted CSS url(cid:…) leaves its closing parenthesis in the match; it belongs
        // to the CSS, not to the Content-ID.
        while (part == parts.cend() && referenceText.endsWith(QLatin1Char(')'))) {
            // For example, "cid:logo)" fails to match, "logo" is tried next, and the ")" is put
            // back after the data URI.
            referenceText.chop(1);
            trailing += QLatin1Char(')');
            part = parts.constFind(normalizeCid(decodeReference(referenceText)));
        }
        std::optional<QString> replacement;
        if (part != parts.cend()) {
            auto cached = dataUris.constFind(part->section);
            if (cached == dataUris.cend()) {
                std::optional<QString> uri;
                const auto bytes = message.decodedPartContent(part->section);
                // A missing or empty part is cached as none, so every reference to it keeps its
                // original text.
                if (bytes && !bytes->isEmpty()) {
                    uri = QStringLiteral("data:") + QString::fromLatin1(part->mimeType) +
                          QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64());
                }
                cached = dataUris.insert(part->section, uri);
            }
            replacement = *cached;
        }
        // Unmatched text is copied back verbatim, including any ")" chopped off above.
        result += replacement ? *replacement + trailing : match.captured(0);
    }
    result += QStringView(html).mid(last);
    return result;
}

} // namespace wrenlow::app
