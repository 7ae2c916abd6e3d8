#pragma once

#include "app/models/account/account_config.h"
#include "app/services/account_store/account_store.h"

#include <QCoroTask>
#include <QList>
#include <memory>

namespace wrenlow::app {

// AccountStore::load gives no accounts both when none were saved and when the secure item
// holds text that no longer decodes. In the second case the credential-free fallback file
// still lists the accounts, and the next save would overwrite it with whatever the user adds
// next. This reads the secure item itself: when it is present but unreadable, the accounts
// of the fallback file (in the saved order, without passwords or tokens) are returned so the
// user signs in again instead of losing the accounts. Otherwise (nothing saved, or an item
// that decodes to an empty list) the result is empty.
QCoro::Task<QList<AccountConfig>> recoverAccountsFromFallback(std::shared_ptr<AccountStore> store,
                                                              AccountStore::Options options);

} // namespace wrenlow::app
