#include "app/state/folder_cache/folder_cache_codec.h"

#include "app/models/thread/message_identity.h"
#include "app/state/folder_cache/cached_envelope.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <limits>

namespace wrenlow::app {

namespace {

// ---- writing -----------------------------------------------------------------------------------
// Written by hand: the document's keys keep a fixed order, which QJsonObject (sorted keys)
// would not.

void appendString(QByteArray& out, QByteArrayView utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(utf8.sliced(runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            out.append("\\u00");
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xf]);
        }
    }
    out.append(utf8.sliced(runStart));
    out.append('"');
}

void appendString(QByteArray& out, const QString& text) {
    appendString(out, QByteArrayView(text.toUtf8()));
}

// JSON text must be UTF-8; raw 8-bit header bytes of some servers are not.
QByteArray validUtf8(const QByteArray& bytes) {
    if (QByteArrayView(bytes).isValidUtf8()) {
        return bytes;
    }
    return QString::fromUtf8(bytes).toUtf8();
}

template <typename T> void appendOptionalNumber(QByteArray& out, const std::optional<T>& value) {
    if (value) {
        out.append(QByteArray::number(*value));
    } else {
        out.append("null");
    }
}

void appendBool(QByteArray& out, bool value) {
    out.append(value ? "true" : "false");
}

// ---- reading -----------------------------------------------------------------------------------

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    constexpr qint64 invalid = std::numeric_limits<qint64>::min();
    const qint64 n = value.toInteger(invalid);
    if (n == invalid) {
        return std::nullopt;
    }
    return n;
}

std::optional<quint32> unsignedOf(const QJsonValue& value) {
    const std::optional<qint64> n = integerOf(value);
    if (!n || *n < 0 || *n > qint64(std::numeric_limits<quint32>::max())) {
        return std::nullopt;
    }
    return quint32(*n);
}

std::optional<qint64> nonNegativeOf(const QJsonValue& value) {
    const std::optional<qint64> n = integerOf(value);
    if (!n || *n < 0) {
        return std::nullopt;
    }
    return n;
}

bool boolOr(const QJsonValue& value, bool fallback) {
    return value.isBool() ? value.toBool() : fallback;
}

bool hasAddress(const mail::MimeMessage& message) {
    for (const auto& list : {message.from(), message.to(), message.cc(), message.bcc()}) {
        for (const mail::MailAddress& address : list) {
            if (!address.email.trimmed().isEmpty()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

QByteArray serializeFolderCache(const FolderCacheSnapshot& snapshot) {
    const QSet<QString> priorities(snapshot.priorities.cbegin(), snapshot.priorities.cend());
    QByteArray out;
    out.reserve(256 + snapshot.entries.size() * 700);
    out.append("{\"version\":");
    out.append(QByteArray::number(kFolderCacheVersion));
    out.append(",\"key\":");
    appendString(out, snapshot.key);
    out.append(",\"accountId\":");
    appendString(out, snapshot.accountId);
    out.append(",\"flag\":");
    if (snapshot.flag) {
        appendString(out, *snapshot.flag);
    } else {
        out.append("null");
    }
    out.append(",\"page\":");
    out.append(QByteArray::number(snapshot.page));
    out.append(",\"exhausted\":");
    appendBool(out, snapshot.exhausted);
    out.append(",\"uidValidity\":");
    appendOptionalNumber(out, snapshot.uidValidity);
    out.append(",\"highestModSequence\":");
    appendOptionalNumber(out, snapshot.highestModSequence);
    out.append(",\"entries\":[");
    bool first = true;
    QByteArray entry;
    for (const FolderCacheSnapshot::Entry& item : snapshot.entries) {
        if (!item.message) {
            continue;
        }
        const mail::MimeMessage& message = *item.message;
        entry.clear();
        try {
            const QByteArray mime = validUtf8(renderCachedEnvelope(message));
            const QString identity =
                item.identity.isEmpty() ? mailboxMessageIdentity(message) : item.identity;
            entry.append("{\"uid\":");
            appendOptionalNumber(entry, message.uid());
            entry.append(",\"seq\":");
            appendOptionalNumber(entry, message.sequenceId());
            entry.append(",\"size\":");
            appendOptionalNumber(entry, message.size());
            entry.append(",\"seen\":");
            appendBool(entry, message.isSeen());
            entry.append(",\"flagged\":");
            appendBool(entry, message.isFlagged());
            if (priorities.contains(identity)) {
                entry.append(",\"priority\":true");
            }
            entry.append(",\"mime\":");
            appendString(entry, QByteArrayView(mime));
            entry.append('}');
        } catch (...) {
            continue; // this message could not be rendered; the others still are
        }
        if (!first) {
            out.append(',');
        }
        first = false;
        out.append(entry);
    }
    out.append("]}");
    return out;
}

std::optional<DecodedFolderCache>
decodeFolderCache(const QByteArray& raw, const std::optional<QString>& fallbackKey,
                  const std::optional<QString>& fallbackAccountId,
                  const std::optional<QSet<QString>>& allowedAccountIds) {
    try {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
        if (error.error != QJsonParseError::NoError || document.isNull()) {
            return std::nullopt;
        }
        const bool isObject = document.isObject();
        const QJsonObject object = isObject ? document.object() : QJsonObject();

        std::optional<QString> key = fallbackKey;
        std::optional<QString> accountId = fallbackAccountId;
        if (isObject) {
            if (const QJsonValue v = object.value(QLatin1String("key")); v.isString()) {
                key = v.toString();
            }
            if (const QJsonValue v = object.value(QLatin1String("accountId")); v.isString()) {
                accountId = v.toString();
            }
        }
        if (!key || key->isEmpty() || !accountId || accountId->isEmpty()) {
            return std::nullopt;
        }
        if (allowedAccountIds && !allowedAccountIds->contains(*accountId)) {
            return std::nullopt;
        }

        QJsonArray entries;
        if (isObject) {
            const QJsonValue v = object.value(QLatin1String("entries"));
            if (!v.isArray()) {
                return std::nullopt;
            }
            entries = v.toArray();
        } else if (document.isArray()) {
            entries = document.array();
        } else {
            return std::nullopt;
        }

        DecodedFolderCache decoded;
        decoded.key = *key;
        decoded.accountId = *accountId;
        decoded.entries.reserve(entries.size());
        for (const QJsonValue& item : std::as_const(entries)) {
            try {
                if (!item.isObject()) {
                    continue;
                }
                const QJsonObject entry = item.toObject();
                const QJsonValue mime = entry.value(QLatin1String("mime"));
                if (!mime.isString()) {
                    continue;
                }
                DecodedFolderCacheEntry kept;
                kept.mime = mime.toString().toUtf8();
                // The conversion leaves room for three bytes per character; the record keeps
                // these bytes for its life.
                kept.mime.squeeze();
                kept.message = mail::MimeMessage::parse(kept.mime);
                mail::MimeMessage& message = *kept.message;
                message.setUid(unsignedOf(entry.value(QLatin1String("uid"))));
                message.setSequenceId(unsignedOf(entry.value(QLatin1String("seq"))));
                message.setSize(integerOf(entry.value(QLatin1String("size"))));
                message.setSeen(boolOr(entry.value(QLatin1String("seen")), true));
                message.setFlagged(boolOr(entry.value(QLatin1String("flagged")), false));
                if (!hasAddress(message)) {
                    decoded.repaired = true;
                    continue;
                }
                const QJsonValue priority = entry.value(QLatin1String("priority"));
                kept.priority = priority.isBool() && priority.toBool();
                decoded.entries.append(std::move(kept));
            } catch (...) {
                continue;
            }
        }
        if (decoded.entries.isEmpty()) {
            return std::nullopt;
        }

        if (isObject) {
            const auto version = integerOf(object.value(QLatin1String("version")));
            decoded.version =
                version ? int(std::clamp<qint64>(*version, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()))
                        : 1;
            if (const QJsonValue v = object.value(QLatin1String("flag"));
                v.isString() && !v.toString().isEmpty()) {
                decoded.flag = v.toString();
            }
            const auto page = integerOf(object.value(QLatin1String("page")));
            decoded.page = page && *page >= 1
                               ? int(std::min<qint64>(*page, std::numeric_limits<int>::max()))
                               : 1;
            decoded.exhausted = boolOr(object.value(QLatin1String("exhausted")), false);
            decoded.uidValidity = nonNegativeOf(object.value(QLatin1String("uidValidity")));
            decoded.highestModSequence =
                nonNegativeOf(object.value(QLatin1String("highestModSequence")));
        }
        return decoded;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace wrenlow::app
