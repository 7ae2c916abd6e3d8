#pragma once

#include "app/services/account_store/account_store.h"

namespace wrenlow::app {

// What every task of an AccountStore holds on to, so a task that outlives its store stays
// safe.
struct AccountStore::Shared {
    QString supportDirectory;
    std::unique_ptr<platform::Preferences> preferences;
    platform::SecureStore secure;
    std::pair<QString, QString> defaultGmailClient;
};

} // namespace wrenlow::app
