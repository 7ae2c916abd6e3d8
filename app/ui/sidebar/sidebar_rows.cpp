/*
 * Turns the mail store's state into the ordered list of sidebar row specs, with the helpers it
 * uses for folder icons, unified-view titles and folder nesting. buildSidebarRows reads scoped
 * accounts, unified mode, selection, unseen counts and connection errors from the store and emits
 * rows top to bottom. sameAs lets a caller decide whether an existing row, found by its key, must
 * be redrawn. Folders are listed only for the expanded account, and connection-error cards come
 * last even when no account is in scope.
 */
#include "app/ui/sidebar/sidebar_rows.h"

#include "app/services/avatar/avatar_identity.h"
#include "app/state/mail_store.h"

namespace wrenlow::app {

namespace {

// Nesting of a folder below its account: the number of delimiters in its path, capped at 4. No
// delimiter, or any Inbox, gives 0. With '/', "Work" gives 0 and "Work/Clients/Old" gives 2; six
// delimiters still give 4.
int depthOf(const MailboxInfo& mailbox) {
    if (mailbox.delimiter.isNull() || mailboxHasRole(mailbox, MailboxRole::Inbox)) {
        return 0;
    }
    return std::min(4, int(mailbox.path.count(mailbox.delimiter)));
}

} // namespace

// The optional mailbox counts as equal when both are absent, or both present with the same path,
// name, role and flags; no other MailboxInfo field makes two specs differ.
bool SidebarRowSpec::sameAs(const SidebarRowSpec& o) const {
    const auto samePath = [](const std::optional<MailboxInfo>& a,
                             const std::optional<MailboxInfo>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->path == b->path && a->name == b->name && a->role == b->role &&
                       a->flags == b->flags));
    };
    return kind == o.kind && key == o.key && label == o.label && icon == o.icon &&
           count == o.count && selected == o.selected && depth == o.depth && role == o.role &&
           accountId == o.accountId && samePath(mailbox, o.mailbox) && address == o.address &&
           color == o.color && artworkUrl == o.artworkUrl && draggable == o.draggable &&
           expanded == o.expanded;
}

// Roles are tried in this order and the first one the mailbox has wins, so a mailbox for which
// both Flagged and All hold gets the flagged icon.
IconKind mailboxIcon(const MailboxInfo& mailbox) {
    static const std::pair<MailboxRole, IconKind> order[] = {
        {MailboxRole::Inbox, IconKind::inbox},   {MailboxRole::Sent, IconKind::sent},
        {MailboxRole::Drafts, IconKind::drafts}, {MailboxRole::Trash, IconKind::trash},
        {MailboxRole::Junk, IconKind::junk},     {MailboxRole::Flagged, IconKind::flagged},
        {MailboxRole::All, IconKind::allMail},   {MailboxRole::Archive, IconKind::archive},
    };
    for (const auto& [role, icon] : order) {
        if (mailboxHasRole(mailbox, role)) {
            return icon;
        }
    }
    return IconKind::folder;
}

QString unifiedLabel(MailboxRole role) {
    switch (role) {
    case MailboxRole::Inbox:
        return QStringLiteral("All Threads");
    case MailboxRole::Sent:
        return QStringLiteral("All Sent");
    case MailboxRole::Archive:
        return QStringLiteral("All Archive");
    case MailboxRole::Trash:
        return QStringLiteral("All Trash");
    default:
        return QStringLiteral("Mail");
    }
}

QList<SidebarRowSpec> buildSidebarRows(const MailStore& store) {
    using Kind = SidebarRowSpec::Kind;
    QList<SidebarRowSpec> rows;
    const QList<MailStore::AccountPtr> scoped = store.scopedAccounts();
    // With no account in scope the list holds a single message row; a current workspace index of
    // -1 takes "No accounts yet.", any other index the workspace text.
    if (scoped.isEmpty()) {
        SidebarRowSpec empty;
        empty.kind = Kind::emptyText;
        empty.key = QStringLiteral("empty");
        empty.label = store.currentWorkspaceIndex() == -1
                          ? QStringLiteral("No accounts yet.")
                          : QStringLiteral("No accounts in this workspace.");
        rows.append(empty);
    } else {
        const bool unified = store.isUnified();
        SidebarRowSpec header;
        header.kind = Kind::unifiedHeader;
        header.key = QStringLiteral("unified-header");
        header.label = QStringLiteral("Unified Inboxes");
        header.role = MailboxRole::Inbox;
        rows.append(header);
        static const std::pair<MailboxRole, IconKind> views[] = {
            {MailboxRole::Inbox, IconKind::inbox},
            {MailboxRole::Sent, IconKind::sent},
            {MailboxRole::Archive, IconKind::archive},
            {MailboxRole::Trash, IconKind::trash},
        };
        for (const auto& [role, icon] : views) {
            SidebarRowSpec row;
            row.kind = Kind::unified;
            row.key = QStringLiteral("unified:") + mailboxRoleName(role);
            row.label = unifiedLabel(role);
            row.icon = icon;
            row.role = role;
            // A unified view is selected only in unified mode and when its flag is this role; only
            // the Inbox view carries a count, the store's total unseen.
            row.selected = unified && store.unifiedFlag() == role;
            row.count = role == MailboxRole::Inbox ? store.totalUnseen() : 0;
            rows.append(row);
        }
        // The compose queue row carries only its kind and key; label and icon stay at their
        // defaults.
        SidebarRowSpec queue;
        queue.kind = Kind::composeQueue;
        queue.key = QStringLiteral("compose-queue");
        rows.append(queue);

        const std::optional<QString>& selectedId = store.selectedAccountId();
        const std::optional<MailboxInfo>& selectedMailbox = store.selectedMailbox();
        // Dragging is offered only when two or more accounts are in scope.
        const bool draggable = scoped.size() >= 2;
        for (const MailStore::AccountPtr& account : scoped) {
            SidebarRowSpec row;
            row.kind = Kind::account;
            row.key = QStringLiteral("account:") + account->id;
            row.label =
                account->displayName.trimmed().isEmpty() ? account->email : account->displayName;
            row.address = account->email;
            row.accountId = account->id;
            row.count = store.unseenCountFor(account->id);
            row.color = accountColor(*account);
            row.artworkUrl = account->avatarUrl;
            row.draggable = draggable;
            // Only the selected account expands, and never in unified mode; its folder rows follow
            // it directly, before the next account.
            row.expanded = !unified && selectedId == account->id;
            rows.append(row);
            if (!row.expanded) {
                continue;
            }
            for (const MailboxInfo& mailbox : store.mailboxesOf(account->id)) {
                if (!mailbox.selectable) {
                    continue; // a hierarchy node that holds no messages of its own
                }
                SidebarRowSpec folder;
                folder.kind = Kind::mailbox;
                // The NUL character keeps keys distinct: account "a" with path "bX" and account
                // "ab" with path "X" would otherwise both give "abX".
                folder.key = QStringLiteral("mailbox:") + account->id + QChar(0) + mailbox.path;
                folder.label = mailbox.name.isEmpty() ? mailbox.path : mailbox.name;
                folder.icon = mailboxIcon(mailbox);
                folder.accountId = account->id;
                folder.mailbox = mailbox;
                folder.depth = depthOf(mailbox);
                folder.count = store.mailboxUnseenCount(account->id, mailbox);
                // Comparing the path alone is enough because only the selected account's folders
                // are listed.
                folder.selected =
                    !unified && selectedMailbox && selectedMailbox->path == mailbox.path;
                rows.append(folder);
            }
        }
    }
    // One card per account that cannot connect, in account order (then any other ids).
    const QHash<QString, QString>& errors = store.connectionErrors();
    // Card order: ids of stored accounts in account order, then ids with errors but no account
    // record, sorted. With accounts [x, y] and errors for z, y and x, the cards are x, y, z.
    QStringList ids;
    for (const MailStore::AccountPtr& account : store.accountRecords()) {
        if (errors.contains(account->id)) {
            ids.append(account->id);
        }
    }
    QStringList others = errors.keys();
    others.sort();
    for (const QString& id : std::as_const(others)) {
        if (!ids.contains(id)) {
            ids.append(id);
        }
    }
    for (const QString& id : std::as_const(ids)) {
        SidebarRowSpec card;
        card.kind = Kind::attention;
        card.key = QStringLiteral("attention:") + id;
        card.accountId = id;
        card.label = errors.value(id);
        rows.append(card);
    }
    return rows;
}

} // namespace wrenlow::app
