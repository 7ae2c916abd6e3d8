#pragma once

#include "app/services/background_sync/background_sync_status.h"
#include "platform/preferences.h"

#include <QString>
#include <functional>
#include <memory>

namespace wrenlow::app {

// Reads and writes the background status record in the preferences store. The background
// run and the app's windows may write the preferences at any time, so every load re-reads the
// file first. A write that fails is logged; the record stays as it was on disk.
class BackgroundSyncStatusStore {
public:
    // `preferencesFile` empty: the user's preferences file.
    explicit BackgroundSyncStatusStore(const QString& preferencesFile = QString());

    BackgroundSyncStatus load();
    void save(const BackgroundSyncStatus& status);
    // Loads, applies `change`, saves and returns the new record.
    BackgroundSyncStatus
    update(const std::function<BackgroundSyncStatus(BackgroundSyncStatus)>& change);

private:
    std::unique_ptr<platform::Preferences> preferences_;
};

} // namespace wrenlow::app
