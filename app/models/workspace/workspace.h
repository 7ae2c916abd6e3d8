#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace wrenlow::app {

// A named, coloured filter over the accounts.
struct Workspace {
    QString name;
    QString themeKey; // matched case-insensitively by WorkspaceTheme::byKey
    std::optional<QString> emoji;
    // Account ids in the user's order. None: not assigned yet (the store gives such a
    // workspace all non-demo accounts at start). Ids of removed accounts are ignored.
    std::optional<QStringList> accountIds;

    // "name", "themeKey", "emoji", "accountIds"; none values as JSON null.
    QJsonObject toJson() const;
    // Compact JSON text of toJson() with the keys in that order.
    QByteArray toJsonText() const;

    // Throws WorkspaceFormatError when "name" or "themeKey" is not a text, "emoji" is
    // neither a text nor null, or "accountIds" is neither null nor an array of texts.
    static Workspace fromJson(const QJsonObject& json);

    static QString encodeList(const QList<Workspace>& workspaces);
    // The root must be an array of objects; any bad element fails the whole list.
    static QList<Workspace> decodeList(const QString& text);

    // One workspace "Personal", theme "Aurora", emoji U+2709 U+FE0F, no account ids.
    static QList<Workspace> defaultList();
    // The saved list, or the default list when the text is empty, does not decode or
    // decodes to no workspace.
    static QList<Workspace> decodeListOrDefault(const QString& text);

    // A new "All Workspaces" pseudo workspace (theme "Aurora", emoji U+1F310, no account
    // ids). The store keeps one shared instance and stands it for the index -1.
    static std::shared_ptr<Workspace> makeAllWorkspaces();

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

} // namespace wrenlow::app
