#pragma once

#include "app/state/mail_store.h"

#include <QList>
#include <QString>
#include <optional>

namespace wrenlow::app {

// What choosing the sending account looks at, in a form a test can write down.
struct AccountResolutionFacts {
    struct Account {
        QString id;
        bool connected = false; // has a session that is connected
        bool scoped = false;    // belongs to the current workspace
    };
    QList<Account> accounts;            // in the user's order
    std::optional<QString> sourceOwner; // the account the store holds the source message under
    std::optional<QString> requestedId; // the draft's account id or the initial account id
    std::optional<QString> selectedId;  // the store's selected account (not the unified view)
};

// The sending account's id: the source message's account; else the requested account; else
// the selected account while it is connected; else the first connected account of the scope,
// then of all accounts; else the selected account, the first of the scope, the first account.
// Ids that name no account are passed over. None without accounts.
std::optional<QString> resolveComposerAccountId(const AccountResolutionFacts& facts);

// The same over the window's store.
AccountResolutionFacts accountResolutionFacts(const MailStore& store,
                                              const std::optional<QString>& accountId,
                                              const mail::MessagePtr& source);
MailStore::AccountPtr resolveComposerAccount(const MailStore& store,
                                             const std::optional<QString>& accountId,
                                             const mail::MessagePtr& source);

// Whether the account's session is there and connected.
bool accountConnected(const MailStore& store, const QString& accountId);

} // namespace wrenlow::app
