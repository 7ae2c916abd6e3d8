#include "host/mailto_link.h"

#include "mail/mime/gmime_support.h"

#include <QStringDecoder>
#include <QStringList>

namespace wrenlow::host {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding of one component. Characters outside ASCII (an IRI typed or pasted as it
// reads) are taken as their UTF-8 bytes; a "%" not followed by two hex digits is kept. The
// result must be UTF-8, else the component is used as written.
QString percentDecoded(const QString& raw) {
    const QByteArray bytes = raw.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%' && i + 2 < bytes.size()) {
            const int high = hexValue(bytes[i + 1]);
            const int low = hexValue(bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                out.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(out);
    if (decoder.hasError()) {
        return raw;
    }
    return text;
}

// A header field's value on one line: line breaks and other control characters would let a
// link add header lines of its own, so each becomes a space.
QString oneLine(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        out.append(c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(u' ') : c);
    }
    return out.trimmed();
}

// The body's line breaks are CRLF in the link (RFC 6068 section 5); the composer edits text
// with "\n".
QString bodyText(QString value) {
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(u'\r', u'\n');
    return value;
}

std::optional<QString> nonEmpty(const QString& value) {
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> joined(const QStringList& parts) {
    return nonEmpty(parts.join(QStringLiteral(", ")));
}

} // namespace

QVariantMap ComposeIntent::toChannelValue() const {
    QVariantMap map;
    const std::pair<const char*, const std::optional<QString>*> fields[] = {
        {"to", &to}, {"cc", &cc}, {"bcc", &bcc}, {"subject", &subject}, {"body", &body}};
    for (const auto& [key, value] : fields) {
        if (value->has_value()) {
            map.insert(QString::fromLatin1(key), **value);
        }
    }
    return map;
}

bool looksLikeLink(const QString& text) {
    // RFC 3986 section 3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const qsizetype colon = text.indexOf(u':');
    if (colon < 1 || !(text[0].isLetter() && text[0].unicode() < 0x80)) {
        return false;
    }
    for (qsizetype i = 1; i < colon; ++i) {
        const char16_t c = text[i].unicode();
        const bool ok =
            (c < 0x80 && QChar(c).isLetterOrNumber()) || c == u'+' || c == u'-' || c == u'.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<ComposeIntent> parseMailtoLink(const QString& link) {
    const QString text = link.trimmed();
    static const QString scheme = QStringLiteral("mailto:");
    if (!text.startsWith(scheme, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    QString rest = text.mid(scheme.size());
    // A mailto URI has no fragment; a "#" that was not percent-encoded ends it.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    const QString path = question >= 0 ? rest.left(question) : rest;
    const QString query = question >= 0 ? rest.mid(question + 1) : QString();

    QStringList to;
    QStringList cc;
    QStringList bcc;
    ComposeIntent intent;
    const QString address = oneLine(percentDecoded(path));
    if (!address.isEmpty()) {
        to.append(address);
    }
    // Split on the raw "&" and "=" first: encoded ones (%26, %3D) belong to the values.
    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0) {
            continue; // a field without a value
        }
        const QString name = percentDecoded(item.left(equals)).toLower();
        const QString value = percentDecoded(item.mid(equals + 1));
        if (name == QLatin1String("to") || name == QLatin1String("cc") ||
            name == QLatin1String("bcc")) {
            const QString recipients = oneLine(value);
            if (!recipients.isEmpty()) {
                (name == QLatin1String("to")   ? to
                 : name == QLatin1String("cc") ? cc
                                               : bcc)
                    .append(recipients);
            }
        } else if (name == QLatin1String("subject")) {
            QString subject = oneLine(value);
            if (subject.contains(QLatin1String("=?"))) {
                // RFC 6068 section 6.3 allows RFC 2047 encoded words in header values.
                subject = oneLine(mail::gmime::decodeHeaderText(subject.toUtf8()));
            }
            intent.subject = nonEmpty(subject);
        } else if (name == QLatin1String("body")) {
            intent.body = nonEmpty(bodyText(value));
        }
    }
    intent.to = joined(to);
    intent.cc = joined(cc);
    intent.bcc = joined(bcc);
    return intent;
}

} // namespace wrenlow::host
