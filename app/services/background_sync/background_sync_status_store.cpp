/*
 * Keeps one background-sync status record as JSON text under a single preferences key. load
 * re-reads the preferences and parses the record, save serialises it and logs a failed write, and
 * update chains the two as one read-modify-write.
 */
#include "app/services/background_sync/background_sync_status_store.h"

#include "platform/log.h"

namespace wrenlow::app {

BackgroundSyncStatusStore::BackgroundSyncStatusStore(const QString& preferencesFile)
    : preferences_(preferencesFile.isEmpty()
                       ? std::make_unique<platform::Preferences>()
                       : std::make_unique<platform::Preferences>(preferencesFile)) {}

BackgroundSyncStatus BackgroundSyncStatusStore::load() {
    // Re-read first so that a value written elsewhere since the last read is seen; without it,
    // update could apply its change to a stale record and write that back over the newer one.
    preferences_->reload();
    const QString key = QString::fromLatin1(BackgroundSyncStatus::kPreferenceKey);
    return BackgroundSyncStatus::fromJsonText(preferences_->getString(key));
}

void BackgroundSyncStatusStore::save(const BackgroundSyncStatus& status) {
    const QString key = QString::fromLatin1(BackgroundSyncStatus::kPreferenceKey);
    // A failed write is only logged with the file path, and the caller is not told.
    if (!preferences_->setString(key, status.toJsonText())) {
        platform::logLine(QStringLiteral("olvane: background sync status save failed: ") +
                          preferences_->filePath());
    }
}

BackgroundSyncStatus BackgroundSyncStatusStore::update(
    const std::function<BackgroundSyncStatus(BackgroundSyncStatus)>& change) {
    BackgroundSyncStatus next = change(load());
    save(next);
    return next;
}

} // namespace wrenlow::app
