/*
 * Decides whether the fallback file's accounts should be offered back by reading the secure
 * account item directly and trying to decode it. Only a present, non-blank item that fails to
 * decode leads on to the fallback file, which is read on a worker and decoded in the store's saved
 * order. Every other outcome gives an empty list, including a failing secure store or a failing
 * file read.
 */
#include "app/state/account_recovery.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "platform/secure_store.h"
#include "platform/worker.h"

#include <QFileInfo>

namespace wrenlow::app {

namespace {

// A missing file gives an empty string rather than a read error, so only a failing read of an
// existing file reaches the log below.
QString readTextFile(QString path) {
    if (!QFileInfo::exists(path)) {
        return QString();
    }
    return QString::fromUtf8(platform::readWholeFile(path));
}

// Any exception from the decoder counts as undecodable. An item that decodes to an empty list
// still counts as decodable, so nothing is recovered for it.
bool decodes(const QString& text) {
    try {
        AccountConfig::decodeList(text);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<QList<AccountConfig>> recoverAccountsFromFallback(std::shared_ptr<AccountStore> store,
                                                              AccountStore::Options options) {
    std::optional<QString> item;
    try {
        const platform::SecureStore secure(options.secureService, options.secureTimeout);
        item = co_await secure.read(QString::fromLatin1(AccountStore::accountsItem));
    } catch (...) {
        co_return QList<AccountConfig>(); // unreadable store: load already used the file
    }
    // Three ways out: no item, a blank item, or an item that decodes. Only a present item that
    // fails to decode goes on to the fallback file.
    if (!item || item->trimmed().isEmpty() || decodes(*item)) {
        co_return QList<AccountConfig>();
    }
    QString fallback;
    try {
        // The file is read off the calling thread; its path is fetched now, before the worker
        // runs.
        fallback = co_await platform::runInWorker(readTextFile, store->fallbackFilePath());
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: fallback read failed: ") +
                          errorText(std::current_exception()));
        co_return QList<AccountConfig>();
    }
    const QList<AccountConfig> recovered = store->decodeAndOrderAccounts(fallback);
    if (!recovered.isEmpty()) {
        platform::logLine(QStringLiteral("olvane: secure account item unreadable: restored %1 "
                                         "accounts from the fallback file without credentials")
                              .arg(recovered.size()));
    }
    co_return recovered;
}

} // namespace wrenlow::app
