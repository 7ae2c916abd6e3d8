/*
 * Loads and saves the account list, its display order and imported configuration for the account
 * store. The accounts go both to the secure item and to a JSON fallback file under the support
 * directory; loading prefers the secure item and falls back to the file when that read throws or
 * is blank. Every coroutine copies `shared_` before its first suspension, so it keeps the
 * preferences and secure store alive and uses only that copy afterwards. Encoding, file access and
 * the bulk preference write of an import run through `platform::runInWorker`, while order handling
 * reads and writes preferences on the caller's thread.
 */
#include "app/services/account_store/account_store.h"

#include "app/models/account/ordered_json.h"
#include "app/services/account_store/account_store_shared.h"
#include "platform/log.h"
#include "platform/worker.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QStandardPaths>

namespace wrenlow::app {

namespace {

// Preference key holding the ids of the non-demo accounts in display order; `applyOrderWith` reads
// it and rewrites it, `saveAccountOrder` and `writeImportedPreferences` overwrite it.
const QString orderKey = QStringLiteral("accounts.order.v1");

bool isDemo(const AccountConfig& a) {
    return a.kind == AccountKind::demo;
}

// Keys follow the order of `AccountConfig::jsonKeys()`, not the order of `toJson()`, and each
// element is written as text before being joined into the array.
QByteArray fallbackDocument(const QList<AccountConfig>& accounts) {
    // The same array as the secure item without the two credential keys.
    QList<QByteArray> elements;
    for (const AccountConfig& a : accounts) {
        const QJsonObject full = a.toJson();
        OrderedJsonFields fields;
        for (const QString& key : AccountConfig::jsonKeys()) {
            if (key == QLatin1String("password") || key == QLatin1String("oauthTokenJson")) {
                continue;
            }
            fields.append({key, full.value(key)});
        }
        elements.append(writeOrderedJsonObject(fields));
    }
    return writeJsonArrayOfTexts(elements);
}

// A missing file gives an empty string, which `load` treats the same as an empty document.
QString readFallbackFile(QString path) {
    if (!QFileInfo::exists(path)) {
        return QString();
    }
    return QString::fromUtf8(platform::readWholeFile(path));
}

QString encodeAccounts(QList<AccountConfig> accounts) {
    return AccountConfig::encodeList(accounts);
}

// Creates the parent directory first, then writes through a timestamped ".tmp-" path beside the
// target.
void writeFallbackFile(QString path, QList<AccountConfig> accounts) {
    platform::ensureDirectory(QFileInfo(path).absolutePath());
    platform::writeFileAtomically(path, fallbackDocument(accounts),
                                  platform::timestampedTempPath(path, QStringLiteral(".tmp-")));
}

} // namespace

AccountStore::AccountStore() : AccountStore(Options{}) {}

// Empty options select the defaults: the application-data location and the user's preferences
// file. The preferences object is owned by `Shared` through a `unique_ptr`.
AccountStore::AccountStore(Options options)
    : shared_(std::make_shared<Shared>(
          Shared{options.supportDirectory.isEmpty()
                     ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                     : options.supportDirectory,
                 options.preferencesFile.isEmpty()
                     ? std::make_unique<platform::Preferences>()
                     : std::make_unique<platform::Preferences>(options.preferencesFile),
                 platform::SecureStore(options.secureService, options.secureTimeout),
                 options.defaultGmailClient})) {
    // Accounts, caches and portraits are nobody else's business: narrow a folder that an
    // earlier version left open to other users.
    platform::makePrivate(shared_->supportDirectory);
}

AccountStore::~AccountStore() = default;

QString AccountStore::supportDirectory() const {
    return shared_->supportDirectory;
}
QString AccountStore::fallbackFilePath() const {
    return shared_->supportDirectory + QStringLiteral("/olvane_accounts.json");
}
QString AccountStore::folderCacheDirectory() const {
    return shared_->supportDirectory + QStringLiteral("/folder_cache");
}
QString AccountStore::avatarDirectory() const {
    return shared_->supportDirectory + QStringLiteral("/account_avatars");
}
QString AccountStore::messageBodyCacheDirectory() const {
    return shared_->supportDirectory + QStringLiteral("/message_body_cache");
}

// --- accounts ---------------------------------------------------------------------------------

QCoro::Task<QList<AccountConfig>> AccountStore::load() {
    // The path is computed here, while `this` is still known to exist; after a suspension only
    // `shared` is used.
    std::shared_ptr<Shared> shared = shared_;
    const QString fallbackPath = fallbackFilePath();
    std::optional<QString> text;
    try {
        text = co_await shared->secure.read(QString::fromLatin1(accountsItem));
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: secure storage read failed: ") +
                          errorText(std::current_exception()));
    }
    // A thrown secure read leaves `text` empty, and a secure item holding only whitespace counts
    // as absent too, so both cases read the fallback file.
    if (!text || text->trimmed().isEmpty()) {
        try {
            text = co_await platform::runInWorker(readFallbackFile, fallbackPath);
        } catch (...) {
            // Clears the value so that a failed file read ends in the empty list below.
            text.reset();
            platform::logLine(QStringLiteral("olvane: fallback read failed: ") +
                              errorText(std::current_exception()));
        }
    }
    if (!text || text->trimmed().isEmpty()) {
        co_return QList<AccountConfig>();
    }
    // The store may be gone; decode with a temporary one over the same preferences.
    co_return decodeAndOrderWith(shared, *text);
}

QList<AccountConfig> AccountStore::decodeAndOrderAccounts(const QString& text) {
    return decodeAndOrderWith(shared_, text);
}

// Static and given only `Shared`, so `load` can finish decoding after the store object is
// destroyed.
QList<AccountConfig> AccountStore::decodeAndOrderWith(const std::shared_ptr<Shared>& shared,
                                                      const QString& text) {
    QList<AccountConfig> decoded;
    try {
        decoded = AccountConfig::decodeList(text);
    } catch (...) {
        return {}; // a corrupt document: start as on first run
    }
    try {
        // When the order cannot be read, the accounts still come back, in document order.
        return applyOrderWith(shared, decoded);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: account order read failed: ") +
                          errorText(std::current_exception()));
        return decoded;
    }
}

QList<AccountConfig> AccountStore::applyAccountOrder(const QList<AccountConfig>& accounts) {
    return applyOrderWith(shared_, accounts);
}

QList<AccountConfig> AccountStore::applyOrderWith(const std::shared_ptr<Shared>& shared,
                                                  const QList<AccountConfig>& accounts) {
    // An empty list returns before the preferences are touched, so an empty load never clears the
    // stored order.
    if (accounts.isEmpty()) {
        return accounts;
    }
    const QStringList order = shared->preferences->getStringList(orderKey);
    QHash<QString, qsizetype> byId; // first record of each id wins
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (!byId.contains(accounts[i].id)) {
            byId.insert(accounts[i].id, i);
        }
    }
    QList<AccountConfig> result;
    QSet<QString> placed;
    // Worked example: stored order [b, x, a] with accounts [a, b, c] gives [b, a]. The unknown x
    // is dropped, and the next loop appends c, giving [b, a, c].
    for (const QString& id : order) {
        const auto found = byId.constFind(id);
        if (found != byId.constEnd() && !placed.contains(id)) {
            placed.insert(id);
            result.append(accounts[*found]);
        }
    }
    for (const AccountConfig& a : accounts) {
        if (!placed.contains(a.id)) {
            placed.insert(a.id);
            result.append(a);
        }
    }
    QStringList resultOrder;
    for (const AccountConfig& a : result) {
        // Demo accounts stay in the returned list but never enter the stored order. Example: with
        // the result [b, a, c], the order written back is [b, a, c], which differs from [b, x, a].
        if (!isDemo(a)) {
            resultOrder.append(a.id);
        }
    }
    // Writes only on a change, so a load whose order already matches causes no preferences write.
    if (resultOrder != order) {
        shared->preferences->setStringList(orderKey, resultOrder);
    }
    return result;
}

QCoro::Task<> AccountStore::save(QList<AccountConfig> accounts) {
    std::shared_ptr<Shared> shared = shared_;
    const QString fallbackPath = fallbackFilePath();
    QList<AccountConfig> stored;
    // The demo account is never persisted, neither in the secure item nor in the fallback file.
    for (const AccountConfig& a : accounts) {
        if (!isDemo(a)) {
            stored.append(a);
        }
    }
    // Thousands of accounts take a while to encode: not on the window's thread.
    const QString document = co_await platform::runInWorker(encodeAccounts, stored);
    // A secure failure is remembered rather than raised, so the fallback file is still written.
    bool secureFailed = false;
    try {
        co_await shared->secure.write(QString::fromLatin1(accountsItem), document);
    } catch (...) {
        secureFailed = true;
        platform::logLine(QStringLiteral("olvane: secure storage write failed: ") +
                          errorText(std::current_exception()));
    }
    try {
        co_await platform::runInWorker(writeFallbackFile, fallbackPath, stored);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: fallback write failed: ") +
                          errorText(std::current_exception()));
        // Raises only when both writes failed, passing on the fallback's exception; a single
        // working target counts as success.
        if (secureFailed) {
            throw;
        }
    }
}

namespace {

// Non-demo ids in list order, each id only once (its first occurrence).
QStringList orderOf(const QList<AccountConfig>& accounts) {
    QStringList ids;
    QSet<QString> seen;
    for (const AccountConfig& a : accounts) {
        if (!isDemo(a) && !seen.contains(a.id)) {
            seen.insert(a.id);
            ids.append(a.id);
        }
    }
    return ids;
}

// Runs on the worker with its own `Preferences` over the same file and writes all keys in one
// `setValues` call, including the personal-membership and demo-dismissed flags set to true.
// Returns false when that write fails.
bool writeImportedPreferences(QString file, QStringList order, QList<Workspace> workspaces,
                              QString allWorkspacesTheme, QString gmailClientId) {
    platform::Preferences preferences(file);
    return preferences.setValues({
        {orderKey, order},
        {QStringLiteral("workspaces.v1"), Workspace::encodeList(workspaces)},
        {QStringLiteral("workspaces.allTheme"), allWorkspacesTheme},
        {QStringLiteral("gmail.clientId"), gmailClientId},
        {QStringLiteral("workspaces.personalDefault.v1"), true},
        {QStringLiteral("demo.dismissed"), true},
    });
}

} // namespace

void AccountStore::saveAccountOrder(const QList<AccountConfig>& accounts) {
    writePreference(shared_->preferences->setStringList(orderKey, orderOf(accounts)));
}

QCoro::Task<> AccountStore::saveImportedConfiguration(QList<AccountConfig> accounts,
                                                      QList<Workspace> workspaces,
                                                      QString allWorkspacesTheme,
                                                      QString gmailClientId,
                                                      QString gmailClientSecret) {
    std::shared_ptr<Shared> shared = shared_;
    // The client id is trimmed before it is stored.
    const bool written = co_await platform::runInWorker(
        writeImportedPreferences, shared->preferences->filePath(), orderOf(accounts),
        std::move(workspaces), std::move(allWorkspacesTheme), gmailClientId.trimmed());
    // Another instance wrote the file: take its values (cheap, the parsed file is shared).
    shared->preferences->reload();
    // A failed preferences write is only logged; the client secret is still stored afterwards.
    if (!written) {
        platform::logLine(QStringLiteral("olvane: preferences write failed: ") +
                          shared->preferences->filePath());
    }
    // Called through the static helper with `shared`, so it does not depend on `this` after the
    // suspension above.
    co_await storeGmailSecret(shared, gmailClientSecret.trimmed());
}

// Used by the immediate preference setters: a failed write logs the preferences file path and
// never throws.
void AccountStore::writePreference(bool written) const {
    if (!written) {
        platform::logLine(QStringLiteral("olvane: preferences write failed: ") +
                          shared_->preferences->filePath());
    }
}

} // namespace wrenlow::app
