#pragma once

#include "app/models/account/account_config.h"

#include <QString>

namespace wrenlow::app {

// JSON text of what decides which mailboxes an account reads: kind, address, login, both
// servers with ports and security. Equal fingerprints: loaded messages and bodies stay valid.
QString accountMailboxFingerprint(const AccountConfig& account);
// The mailbox fingerprint plus the password and the OAuth token: a change here needs a new
// connection but not new data. Holds secrets: compare it, never log or store it.
QString accountConnectionFingerprint(const AccountConfig& account);

} // namespace wrenlow::app
