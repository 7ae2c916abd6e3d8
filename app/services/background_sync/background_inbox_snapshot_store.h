#pragma once

#include "app/services/background_sync/background_inbox_snapshot.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace wrenlow::app {

// The snapshot files in "background_inbox" under the application-support directory, one per
// account inbox. Files are replaced atomically, so the app may read while a background run
// writes. File work and MIME parsing run on the background worker on copies of the messages.
class BackgroundInboxSnapshotStore {
public:
    using DirectoryFunction = std::function<QString()>;

    // `directory` empty: the application-support directory + "/background_inbox".
    explicit BackgroundInboxSnapshotStore(DirectoryFunction directory = {});

    static QString defaultDirectory();
    QString directory() const;
    QString filePath(const QString& accountId, const QString& mailboxPath) const;

    // Merges with the readable previous file of the same inbox (its messages only while the
    // UIDVALIDITY is unchanged or unknown on either side) and replaces it. Failures are logged
    // and passed on.
    QCoro::Task<> save(BackgroundInboxSnapshot snapshot);
    // None when the file is absent or does not read (a read error is logged).
    QCoro::Task<std::optional<BackgroundInboxSnapshot>> load(QString accountId,
                                                             QString mailboxPath);
    // Every readable snapshot of the given accounts, newest `fetchedAt` first.
    QCoro::Task<QList<BackgroundInboxSnapshot>> loadAll(QSet<QString> accountIds);
    // Deletes the account's files (files that do not read are left alone).
    QCoro::Task<> removeAccount(QString accountId);

private:
    DirectoryFunction directory_;
};

} // namespace wrenlow::app
