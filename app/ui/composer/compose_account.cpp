/*
 * Picks the account a composer sends from. The store's accounts, sessions, scope, selection and
 * the source message's owner are first turned into plain facts, then chosen from by a fixed order
 * of preference. resolveComposerAccount chains the two steps and looks the chosen id back up in
 * the store.
 */
#include "app/ui/composer/compose_account.h"

#include "app/services/mail_session/mail_session.h"

namespace wrenlow::app {

namespace {

// A missing id, or one that names no account in facts, gives null; this is how stale ids are
// passed over.
const AccountResolutionFacts::Account* find(const AccountResolutionFacts& facts,
                                            const std::optional<QString>& id) {
    if (!id) {
        return nullptr;
    }
    for (const AccountResolutionFacts::Account& account : facts.accounts) {
        if (account.id == *id) {
            return &account;
        }
    }
    return nullptr;
}

} // namespace

std::optional<QString> resolveComposerAccountId(const AccountResolutionFacts& facts) {
    if (const auto* owner = find(facts, facts.sourceOwner)) {
        return owner->id;
    }
    if (const auto* requested = find(facts, facts.requestedId)) {
        return requested->id;
    }
    const auto* selected = find(facts, facts.selectedId);
    // The selected account wins early only while it is connected; otherwise connected accounts are
    // preferred over it.
    if (selected && selected->connected) {
        return selected->id;
    }
    // The first pass accepts only scoped accounts, the second any account. With A connected but
    // unscoped and B connected and scoped, B is chosen.
    for (const bool scopedOnly : {true, false}) {
        for (const AccountResolutionFacts::Account& account : facts.accounts) {
            if (account.connected && (account.scoped || !scopedOnly)) {
                return account.id;
            }
        }
    }
    // Reached only when no account is connected.
    if (selected) {
        return selected->id;
    }
    for (const AccountResolutionFacts::Account& account : facts.accounts) {
        if (account.scoped) {
            return account.id;
        }
    }
    // The last fallback: the first account in the user's order.
    if (!facts.accounts.isEmpty()) {
        return facts.accounts.first().id;
    }
    return std::nullopt;
}

bool accountConnected(const MailStore& store, const QString& accountId) {
    const MailStore::SessionPtr session = store.sessionById(accountId);
    return session && session->isConnected();
}

AccountResolutionFacts accountResolutionFacts(const MailStore& store,
                                              const std::optional<QString>& accountId,
                                              const mail::MessagePtr& source) {
    AccountResolutionFacts facts;
    // Gathered into a set so each account's scope check is a lookup.
    QSet<QString> scoped;
    for (const MailStore::AccountPtr& account : store.scopedAccounts()) {
        scoped.insert(account->id);
    }
    for (const MailStore::AccountPtr& account : store.accountRecords()) {
        facts.accounts.append(
            {account->id, accountConnected(store, account->id), scoped.contains(account->id)});
    }
    if (source) {
        if (const MailStore::AccountPtr owner = store.accountFor(source)) {
            facts.sourceOwner = owner->id;
        }
    }
    facts.requestedId = accountId;
    if (const MailStore::AccountPtr selected = store.selectedAccount()) {
        facts.selectedId = selected->id;
    }
    return facts;
}

MailStore::AccountPtr resolveComposerAccount(const MailStore& store,
                                             const std::optional<QString>& accountId,
                                             const mail::MessagePtr& source) {
    const std::optional<QString> id =
        resolveComposerAccountId(accountResolutionFacts(store, accountId, source));
    // Null when no id was chosen or the store has no account for it.
    return id ? store.accountById(*id) : nullptr;
}

} // namespace wrenlow::app
