/*
 * Converts pending "mark all read" records to and from JSON and merges duplicates. fromJson
 * accepts several older key names through lookup, reads text with trimmedText, UIDs with
 * nonNegativeInteger and times with timeFrom. It rejects a record only when account, mailbox or
 * creation time is missing; an unreadable UID field just becomes absent. toJson and toJsonText
 * write only the current key names, and normalisePendingInboxReadIntents keeps one record per
 * mapKey.
 */
#include "app/services/account_store/pending_inbox_read_intent.h"

#include "app/models/account/ordered_json.h"
#include "app/services/compose_persistence/iso_time.h"

#include <QHash>
#include <cmath>

namespace wrenlow::app {

namespace {

// The first of `keys` whose value is present and not null.
QJsonValue lookup(const QJsonObject& o, std::initializer_list<const char*> keys) {
    // Keys are tried in the caller's order, so the current name wins over older ones; a key
    // holding null is skipped, so {"accountId": null, "account": "a"} yields "a".
    for (const char* key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull()) {
            return v;
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QString> trimmedText(const QJsonValue& v) {
    // Whitespace-only or non-string values count as missing, so an account id of "  " rejects the
    // whole record.
    if (!v.isString() || v.toString().trimmed().isEmpty()) {
        return std::nullopt;
    }
    return v.toString().trimmed();
}

std::optional<qint64> nonNegativeInteger(const QJsonValue& v) {
    double n = 0;
    if (v.isDouble()) {
        n = std::trunc(v.toDouble());
        // The 9.0e15 bound keeps the value below 2^53, where doubles are exact; fractions are cut,
        // so 12.7 becomes 12.
        if (!std::isfinite(n) || std::fabs(n) > 9.0e15) {
            return std::nullopt;
        }
    } else if (v.isString()) {
        bool ok = false;
        // A string must hold a whole integer once trimmed: " 42 " gives 42, while "12.7" and "-3"
        // give nothing.
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        n = static_cast<double>(i);
        if (i < 0) {
            return std::nullopt;
        }
        return i;
    } else {
        return std::nullopt;
    }
    if (n < 0) {
        return std::nullopt;
    }
    return static_cast<qint64>(n);
}

std::optional<QDateTime> timeFromNumber(double n) {
    if (!std::isfinite(n)) {
        return std::nullopt;
    }
    n = std::trunc(n);
    const double a = std::fabs(n);
    double ms = 0;
    // The magnitude picks the unit: 1700000000 is read as seconds (1.7e12 ms), 1700000000000 as
    // milliseconds, and 1700000000000000 as microseconds, cut to 1700000000000 ms.
    if (a < 100000000000.0) {
        ms = n * 1000; // seconds
    } else if (a > 99999999999999.0) {
        ms = std::trunc(n / 1000); // microseconds
    } else {
        ms = n;
    }
    // The range of times an ECMAScript date can hold: ±100,000,000 days.
    if (std::fabs(ms) > 8.64e15) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

std::optional<QDateTime> timeFrom(const QJsonValue& v) {
    if (v.isDouble()) {
        return timeFromNumber(v.toDouble());
    }
    if (v.isString()) {
        const QString text = v.toString().trimmed();
        bool ok = false;
        const qint64 i = text.toLongLong(&ok);
        if (ok) {
            return timeFromNumber(static_cast<double>(i));
        }
        return parseIsoDateTime(text);
    }
    return std::nullopt;
}

} // namespace

QString PendingInboxReadIntent::mapKey() const {
    // The U+0000 separator keeps pairs such as ("ab", "c") and ("a", "bc") from sharing a key.
    return accountId + QChar(u'\0') + mailboxPath;
}

QJsonObject PendingInboxReadIntent::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("accountId"), accountId);
    o.insert(QStringLiteral("mailboxPath"), mailboxPath);
    if (uidValidity) {
        o.insert(QStringLiteral("uidValidity"), *uidValidity);
    }
    if (throughUid) {
        o.insert(QStringLiteral("throughUid"), *throughUid);
    }
    o.insert(QStringLiteral("createdAt"), isoUtcText(createdAt));
    return o;
}

QByteArray PendingInboxReadIntent::toJsonText() const {
    // The fields come out in exactly this order, with the optional UIDs between mailbox and
    // creation time, whereas toJson's order is whatever QJsonObject uses.
    OrderedJsonFields fields{{QStringLiteral("accountId"), accountId},
                             {QStringLiteral("mailboxPath"), mailboxPath}};
    if (uidValidity) {
        fields.append({QStringLiteral("uidValidity"), *uidValidity});
    }
    if (throughUid) {
        fields.append({QStringLiteral("throughUid"), *throughUid});
    }
    fields.append({QStringLiteral("createdAt"), isoUtcText(createdAt)});
    return writeOrderedJsonObject(fields);
}

std::optional<PendingInboxReadIntent> PendingInboxReadIntent::fromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const auto account = trimmedText(lookup(o, {"accountId", "account"}));
    const auto mailbox = trimmedText(lookup(o, {"mailboxPath", "mailbox", "path"}));
    const auto created =
        timeFrom(lookup(o, {"createdAt", "createdAtEpochMs", "timestamp", "requestedAt"}));
    if (!account || !mailbox || !created) {
        return std::nullopt;
    }
    PendingInboxReadIntent intent;
    intent.accountId = *account;
    intent.mailboxPath = *mailbox;
    intent.createdAt = *created;
    intent.uidValidity = nonNegativeInteger(lookup(o, {"uidValidity", "uid_validity"}));
    intent.throughUid = nonNegativeInteger(lookup(o, {"throughUid", "through_uid", "cutoffUid"}));
    return intent;
}

QList<PendingInboxReadIntent>
normalisePendingInboxReadIntents(const QList<PendingInboxReadIntent>& intents) {
    QList<PendingInboxReadIntent> out;
    // Maps each key to the index of its record in out, so a replacement keeps the position of the
    // first occurrence.
    QHash<QString, qsizetype> slot;
    for (const PendingInboxReadIntent& i : intents) {
        if (i.accountId.isEmpty() || i.mailboxPath.isEmpty() ||
            (i.uidValidity && *i.uidValidity < 0) || (i.throughUid && *i.throughUid < 0)) {
            continue;
        }
        const QString key = i.mapKey();
        const auto found = slot.constFind(key);
        if (found == slot.constEnd()) {
            slot.insert(key, out.size());
            out.append(i);
        } else if (i.createdAt.toUTC() >= out[*found].createdAt.toUTC()) {
            out[*found] = i;
        }
    }
    return out;
}

} // namespace wrenlow::app
