/*
 * Builds and splits pool keys of the form account id, bar, mailbox path, with any Sent-role
 * mailbox folded into the single "@sent" key.
 */
#include "app/state/pool_keys.h"

namespace wrenlow::app {

QString poolKeyFor(const QString& accountId, const MailboxInfo& mailbox) {
    if (mailboxHasRole(mailbox, MailboxRole::Sent)) {
        return sentPoolKeyFor(accountId);
    }
    return poolKeyPrefix(accountId) + mailbox.path;
}

QString sentPoolKeyFor(const QString& accountId) {
    return accountId + QStringLiteral("|@sent");
}

QString poolKeyPrefix(const QString& accountId) {
    return accountId + QLatin1Char('|');
}

QString accountIdOfPoolKey(const QString& poolKey) {
    // A key without a bar is taken to be an account id alone.
    const qsizetype bar = poolKey.indexOf(QLatin1Char('|'));
    return bar < 0 ? poolKey : poolKey.left(bar);
}

} // namespace wrenlow::app
