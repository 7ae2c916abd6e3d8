/*
 * Implements BodyPart's parameter lookups, file-name decoding and section search. Lookups go
 * through findParam. fileName goes through decodeParam, which tries the RFC 2231 forms in
 * decodeRfc2231 first and otherwise falls back to the plain value with RFC 2047 words; both paths
 * end in gmime's charset and header decoders.
 */
#include "mail/mime/body_part.h"

#include "mail/mime/gmime_support.h"

#include <QMap>

namespace wrenlow::mail {

namespace {

// The first pair whose name matches wins; a null QByteArray means absent, so callers can tell it
// from a present but empty value.
QByteArray findParam(const MimeParams& params, const QByteArray& name) {
    for (const auto& [key, value] : params) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

// Drops one pair of enclosing double quotes after trimming; backslash escapes inside are kept.
QByteArray unquote(QByteArray value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

QByteArray percentDecode(const QByteArray& value) {
    return QByteArray::fromPercentEncoding(value);
}

// RFC 2231: `name*=charset'lang'pct`, or continuations `name*0`, `name*1*`, ... Returns a null
// string when the parameter is not present in that form.
QString decodeRfc2231(const MimeParams& params, const QByteArray& base) {
    // A single extended parameter such as filename*=utf-8''a%20b splits at its first two
    // apostrophes: the charset is before the first, the text after the second. With fewer than two
    // apostrophes, the whole value is percent-decoded with no charset.
    const QByteArray extended = base + '*';
    QByteArray charset;
    for (const auto& [key, value] : params) {
        if (key.compare(extended, Qt::CaseInsensitive) == 0) {
            const QByteArray v = unquote(value);
            const int first = v.indexOf('\'');
            const int second = first < 0 ? -1 : v.indexOf('\'', first + 1);
            if (second < 0) {
                return gmime::decodeCharset(percentDecode(v), "");
            }
            return gmime::decodeCharset(percentDecode(v.mid(second + 1)), v.left(first));
        }
    }
    QMap<int, QPair<QByteArray, bool>> segments; // index → (value, percent-encoded)
    const QByteArray prefix = (base + '*').toLower();
    for (const auto& [key, value] : params) {
        const QByteArray k = key.toLower();
        // The bare "name*" key was handled above, so only keys with a suffix count here. A
        // trailing '*' marks a percent-encoded segment; indexes outside 0-999 or repeated ones are
        // ignored, and QMap keeps the rest in ascending order.
        if (!k.startsWith(prefix) || k.size() == prefix.size()) {
            continue;
        }
        QByteArray rest = k.mid(prefix.size());
        const bool encoded = rest.endsWith('*');
        if (encoded) {
            rest.chop(1);
        }
        bool ok = false;
        const int index = rest.toInt(&ok);
        if (ok && index >= 0 && index < 1000 && !segments.contains(index)) {
            segments.insert(index, {unquote(value), encoded});
        }
    }
    if (segments.isEmpty()) {
        return QString();
    }
    QByteArray bytes;
    bool anyEncoded = false;
    for (auto it = segments.cbegin(); it != segments.cend(); ++it) {
        QByteArray v = it.value().first;
        if (it.value().second) {
            anyEncoded = true;
            // Only segment 0 carries charset'lang'. Example: filename*0*=utf-8''%C3%A9 with
            // filename*1=.txt gives bytes C3 A9 plus ".txt", decoded as UTF-8 to "é.txt".
            if (it.key() == 0) {
                const int first = v.indexOf('\'');
                const int second = first < 0 ? -1 : v.indexOf('\'', first + 1);
                if (second >= 0) {
                    charset = v.left(first);
                    v = v.mid(second + 1);
                }
            }
            bytes += percentDecode(v);
        } else {
            bytes += v;
        }
    }
    // With no encoded segment, the joined value may still hold RFC 2047 words or 8-bit text, so it
    // goes through header-text decoding.
    if (!anyEncoded) {
        return gmime::decodeHeaderText(bytes);
    }
    return gmime::decodeCharset(bytes, charset);
}

QString decodeParam(const MimeParams& params, const QByteArray& name) {
    QString value = decodeRfc2231(params, name);
    if (!value.isNull()) {
        return value;
    }
    const QByteArray raw = findParam(params, name);
    if (raw.isNull()) {
        return QString();
    }
    // Many mailers put RFC 2047 words into parameters although RFC 2047 §5 forbids it.
    return gmime::decodeHeaderText(unquote(raw));
}

} // namespace

QByteArray BodyPart::param(const QByteArray& name) const {
    return findParam(params, name);
}

QByteArray BodyPart::dispositionParam(const QByteArray& name) const {
    return findParam(dispositionParams, name);
}

QByteArray BodyPart::charset() const {
    return unquote(param("charset")).toLower();
}

QString BodyPart::fileName() const {
    QString name = decodeParam(dispositionParams, "filename");
    // A filename that is absent or only white space falls back to the Content-Type name; the
    // result is never null.
    if (name.trimmed().isEmpty()) {
        name = decodeParam(params, "name");
    }
    return name.isNull() ? QString(QLatin1String("")) : name.trimmed();
}

const BodyPart* BodyPart::find(const QByteArray& sectionId) const {
    // Pre-order search: this part first, then each child subtree in order; the first match is
    // returned.
    if (section == sectionId) {
        return this;
    }
    for (const BodyPart& child : children) {
        if (const BodyPart* found = child.find(sectionId)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace wrenlow::mail
