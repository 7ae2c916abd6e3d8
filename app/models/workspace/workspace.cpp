/*
 * Converts workspaces to and from JSON. Each workspace is written with its fields in a fixed order
 * (name, themeKey, emoji, accountIds) through the ordered-JSON helpers. Reading checks the type of
 * every field and throws WorkspaceFormatError at the first mismatch. Lists are written as a JSON
 * array of the per-workspace texts and read back one element at a time, while decodeListOrDefault
 * turns blank, malformed or empty input into the one-element default list instead of throwing.
 */
#include "app/models/workspace/workspace.h"

#include "app/models/account/ordered_json.h"
#include "app/models/workspace/workspace_format_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace wrenlow::app {

namespace {

[[noreturn]] void fail(const QString& detail) {
    throw WorkspaceFormatError(detail);
}

// A missing key and an explicit null both count as absent, so an optional field that orderedFields
// wrote as null reads back as unset.
bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

QString requiredText(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (!value.isString()) {
        fail(QLatin1Char('"') + key + QStringLiteral("\" is not a text"));
    }
    return value.toString();
}

OrderedJsonFields orderedFields(const Workspace& w) {
    // A workspace with no account list is written as null rather than as an empty array, so after
    // reloading "no list" stays distinct from "an empty list".
    QJsonValue ids(QJsonValue::Null);
    if (w.accountIds) {
        ids = QJsonArray::fromStringList(*w.accountIds);
    }
    return {
        {QStringLiteral("name"), w.name},
        {QStringLiteral("themeKey"), w.themeKey},
        {QStringLiteral("emoji"), w.emoji ? QJsonValue(*w.emoji) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("accountIds"), ids},
    };
}

} // namespace

QJsonObject Workspace::toJson() const {
    return toJsonObject(orderedFields(*this));
}

QByteArray Workspace::toJsonText() const {
    return writeOrderedJsonObject(orderedFields(*this));
}

// Name and themeKey must be texts, while emoji and accountIds may be missing or null but otherwise
// must have the right type, so a partly typed object never yields a workspace.
Workspace Workspace::fromJson(const QJsonObject& json) {
    Workspace w;
    w.name = requiredText(json, QStringLiteral("name"));
    w.themeKey = requiredText(json, QStringLiteral("themeKey"));

    const QJsonValue emoji = json.value(QStringLiteral("emoji"));
    if (!isAbsent(emoji)) {
        if (!emoji.isString()) {
            fail(QStringLiteral("\"emoji\" is not a text"));
        }
        w.emoji = emoji.toString();
    }

    const QJsonValue ids = json.value(QStringLiteral("accountIds"));
    if (!isAbsent(ids)) {
        if (!ids.isArray()) {
            fail(QStringLiteral("\"accountIds\" is not an array"));
        }
        QStringList list;
        // One non-text element fails the whole decode, and no partial list is kept.
        for (const QJsonValue& id : ids.toArray()) {
            if (!id.isString()) {
                fail(QStringLiteral("an element of \"accountIds\" is not a text"));
            }
            list.append(id.toString());
        }
        w.accountIds = list;
    }
    return w;
}

QString Workspace::encodeList(const QList<Workspace>& workspaces) {
    QList<QByteArray> elements;
    elements.reserve(workspaces.size());
    for (const Workspace& workspace : workspaces) {
        elements.append(workspace.toJsonText());
    }
    return QString::fromUtf8(writeJsonArrayOfTexts(elements));
}

QList<Workspace> Workspace::decodeList(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The parse error is checked before the array check, so malformed text reports Qt's own parse
    // message.
    if (error.error != QJsonParseError::NoError) {
        fail(QStringLiteral("the workspace list is not JSON (") + error.errorString() +
             QLatin1Char(')'));
    }
    if (!document.isArray()) {
        fail(QStringLiteral("the workspace list is not an array"));
    }
    QList<Workspace> workspaces;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            fail(QStringLiteral("an element of the workspace list is not an object"));
        }
        workspaces.append(fromJson(element.toObject()));
    }
    return workspaces;
}

QList<Workspace> Workspace::defaultList() {
    return {Workspace{QStringLiteral("Personal"), QStringLiteral("Aurora"),
                      QString::fromUcs4(U"\u2709\uFE0F"), std::nullopt}};
}

// Whitespace-only text, a list that decodes to zero workspaces, and any format error all give the
// default list, while exceptions of any other type still propagate.
QList<Workspace> Workspace::decodeListOrDefault(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return defaultList();
    }
    try {
        QList<Workspace> workspaces = decodeList(text);
        return workspaces.isEmpty() ? defaultList() : workspaces;
    } catch (const WorkspaceFormatError&) {
        return defaultList();
    }
}

// Each call returns a new shared object with no account list.
std::shared_ptr<Workspace> Workspace::makeAllWorkspaces() {
    return std::make_shared<Workspace>(Workspace{QStringLiteral("All Workspaces"),
                                                 QStringLiteral("Aurora"),
                                                 QString::fromUcs4(U"\U0001F310"), std::nullopt});
}

} // namespace wrenlow::app
