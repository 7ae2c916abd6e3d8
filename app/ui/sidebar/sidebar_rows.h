#pragma once

#include "app/state/mailbox_roles.h"
#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace wrenlow::app {

class MailStore;

// One row of the sidebar as the store's state asks for it. Rows are kept by key, so a change
// updates the row that shows it instead of building the list again.
struct SidebarRowSpec {
    enum class Kind {
        emptyText,     // "No accounts yet." / "No accounts in this workspace."
        unifiedHeader, // "Unified Inboxes"
        unified,       // "All Threads", "All Sent", "All Archive", "All Trash"
        composeQueue,  // drafts and outbox
        account,
        mailbox,
        attention, // an account that cannot connect
    };

    Kind kind = Kind::emptyText;
    QString key;
    QString label;
    IconKind icon = IconKind::none;
    int count = 0; // shown when at least 1
    bool selected = false;
    int depth = 0;                        // folder nesting below the account
    MailboxRole role = MailboxRole::None; // unified rows
    QString accountId;
    std::optional<MailboxInfo> mailbox;
    // Account rows.
    QString address;
    std::optional<QColor> color;
    std::optional<QString> artworkUrl;
    bool draggable = false;
    bool expanded = false; // the selected account, whose folders follow

    // Whether two specs draw the same row.
    bool sameAs(const SidebarRowSpec& other) const;
};

// The sidebar's rows for the store's current state, top to bottom (the workspace picker and
// the header are not rows).
QList<SidebarRowSpec> buildSidebarRows(const MailStore& store);

// The icon of a listed mailbox: the first of Inbox, Sent, Drafts, Trash, Junk, flagged, all
// mail and Archive that applies, else a plain folder.
IconKind mailboxIcon(const MailboxInfo& mailbox);

// The title of the unified view of a role ("All Threads" for the Inbox, ...).
QString unifiedLabel(MailboxRole role);

} // namespace wrenlow::app
