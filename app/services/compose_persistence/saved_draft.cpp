/*
 * Converts composer drafts to and from JSON objects. fromJson needs a non-empty string id and
 * accountId and a parseable updatedAt. The text fields and the attachment list may be missing or
 * null, but a value of the wrong type fails the whole draft. isEmpty decides which loaded drafts
 * are worth keeping.
 */
#include "app/services/compose_persistence/saved_draft.h"

#include "app/services/compose_persistence/iso_time.h"

#include <QJsonArray>

namespace wrenlow::app {

namespace {

// Missing or null is the empty text; any other non-text fails the record.
bool optionalText(const QJsonObject& o, const char* key, QString& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Treating null like missing means a field written as null reads back as the empty text, not
    // as a failure.
    if (v.isUndefined() || v.isNull()) {
        out.clear();
        return true;
    }
    if (!v.isString()) {
        return false;
    }
    out = v.toString();
    return true;
}

} // namespace

// Whitespace-only fields count as empty. For example, a subject of "  " with every other field
// blank and no attachments is empty, and readComposeFile drops it.
bool SavedDraft::isEmpty() const {
    return to.trimmed().isEmpty() && cc.trimmed().isEmpty() && bcc.trimmed().isEmpty() &&
           subject.trimmed().isEmpty() && body.trimmed().isEmpty() && attachmentPaths.isEmpty();
}

QJsonObject SavedDraft::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("accountId"), accountId);
    o.insert(QStringLiteral("to"), to);
    o.insert(QStringLiteral("cc"), cc);
    o.insert(QStringLiteral("bcc"), bcc);
    o.insert(QStringLiteral("subject"), subject);
    o.insert(QStringLiteral("body"), body);
    o.insert(QStringLiteral("attachmentPaths"), QJsonArray::fromStringList(attachmentPaths));
    o.insert(QStringLiteral("updatedAt"), isoUtcText(updatedAt));
    return o;
}

std::optional<SavedDraft> SavedDraft::fromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    SavedDraft d;
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue accountId = o.value(QLatin1String("accountId"));
    if (!id.isString() || id.toString().isEmpty() || !accountId.isString() ||
        accountId.toString().isEmpty()) {
        return std::nullopt;
    }
    d.id = id.toString();
    d.accountId = accountId.toString();
    if (!optionalText(o, "to", d.to) || !optionalText(o, "cc", d.cc) ||
        !optionalText(o, "bcc", d.bcc) || !optionalText(o, "subject", d.subject) ||
        !optionalText(o, "body", d.body)) {
        return std::nullopt;
    }
    const QJsonValue paths = o.value(QLatin1String("attachmentPaths"));
    if (paths.isArray()) {
        for (const QJsonValue& p : paths.toArray()) {
            // Non-string entries are skipped one by one; they do not fail the draft.
            if (p.isString()) {
                d.attachmentPaths.append(p.toString());
            }
        }
    } else if (!paths.isUndefined() && !paths.isNull()) {
        return std::nullopt;
    }
    // updatedAt is required; the loader sorts drafts by it.
    const auto updatedAt = parseIsoDateTime(o.value(QLatin1String("updatedAt")));
    if (!updatedAt) {
        return std::nullopt;
    }
    d.updatedAt = *updatedAt;
    return d;
}

} // namespace wrenlow::app
