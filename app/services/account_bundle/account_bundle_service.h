#pragma once

#include "app/services/account_bundle/account_bundle_data.h"

#include <QCoroTask>
#include <QString>

namespace wrenlow::app {

// Moves every real account of one installation, with credentials, workspaces, the
// all-workspaces theme, the Google client pair and local portraits, to another installation in
// one password-protected file: PBKDF2-HMAC-SHA256 (310000 iterations) for the key and
// AES-256-GCM for the data. Key derivation and the cipher run on the background worker, one
// job per call; everything else runs on the caller's thread. Every failure meant for the user
// is an AccountBundleException.
class AccountBundleService {
public:
    // The bundle of `accounts` (the demo account left out). Local portraits of at most 4 MiB
    // (20 MiB together) travel as bytes; larger ones keep their path, remote ones their
    // address. Fails when no real account is left.
    static AccountBundleData capture(const QList<AccountConfig>& accounts,
                                     const QString& allWorkspacesTheme,
                                     const QString& gmailClientId, const QString& gmailClientSecret,
                                     const QList<Workspace>& workspaces);

    // The bundle file's text. The password needs at least 8 code points.
    static QCoro::Task<QString> encrypt(AccountBundleData data, QString password);

    // Opens and checks a bundle file's text.
    static QCoro::Task<AccountBundleData> decrypt(QString text, QString password);

    // The present configuration with the bundle merged in: accounts matched by id and address,
    // else by address, are updated in place under their local id; the others are added (under
    // a fresh id when theirs is taken); workspaces of the same name are united.
    static AccountBundleMergeResult merge(const AccountBundleData& data,
                                          const QList<AccountConfig>& presentAccounts,
                                          const QList<Workspace>& presentWorkspaces);

    // The exported form of a stored account (same id and credentials, empty signature,
    // notifications on, no OAuth client id).
    static AccountConfig exportedAccount(const AccountConfig& account);
};

} // namespace wrenlow::app
