#pragma once

#include "app/models/account/account_config.h"
#include "app/models/workspace/workspace.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

namespace wrenlow::app {

// Everything one installation hands to another in an account bundle.
struct AccountBundleData {
    QDateTime createdAt; // UTC
    // Never the demo account; credentials included, no OAuth client id, empty signature,
    // notifications on.
    QList<AccountConfig> accounts;
    // Members restricted to the accounts above.
    QList<Workspace> workspaces;
    QString allWorkspacesTheme;
    // The Google OAuth client pair in use when the bundle was made (empty: the built-in one).
    QString id;
    QString secret;
    // Portrait bytes by account id, for accounts whose portrait was a local file.
    QMap<QString, QByteArray> avatars;
};

// What merging a bundle into the present configuration gives.
struct AccountBundleMergeResult {
    QList<AccountConfig> accounts;
    QList<Workspace> workspaces;
    // Portrait bytes re-keyed by the local account id.
    QMap<QString, QByteArray> avatars;
    int added = 0;
    int updated = 0;
};

} // namespace wrenlow::app
