/*
 * Maps MailboxRole values to IMAP-style special-use attributes and to lowercase names.
 * mailboxHasRole first checks the mailbox's stored role, then identifies Inbox by path, and for
 * other roles compares the mailbox flags with the role's attribute.
 */
#include "app/state/mailbox_roles.h"

namespace wrenlow::app {

namespace {

// Inbox and None have no attribute and yield an empty string.
QString attributeOf(MailboxRole role) {
    switch (role) {
    case MailboxRole::Sent:
        return QStringLiteral("\\Sent");
    case MailboxRole::Archive:
        return QStringLiteral("\\Archive");
    case MailboxRole::Trash:
        return QStringLiteral("\\Trash");
    case MailboxRole::Junk:
        return QStringLiteral("\\Junk");
    case MailboxRole::Drafts:
        return QStringLiteral("\\Drafts");
    case MailboxRole::Flagged:
        return QStringLiteral("\\Flagged");
    case MailboxRole::All:
        return QStringLiteral("\\All");
    case MailboxRole::Inbox:
    case MailboxRole::None:
        break;
    }
    return QString();
}

} // namespace

bool mailboxHasRole(const MailboxInfo& mailbox, MailboxRole role) {
    if (role == MailboxRole::None) {
        return false;
    }
    // An explicit role on the mailbox takes precedence over path and flags.
    if (mailbox.role == role) {
        return true;
    }
    if (role == MailboxRole::Inbox) {
        // Inbox is recognised by path only, case-insensitively, so "inbox" or "Inbox" match. Flags
        // are never consulted for this role.
        return mailbox.path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
    }
    const QString attribute = attributeOf(role);
    // Flags are compared case-insensitively, so a flag written \sent still matches the Sent role.
    for (const QString& flag : mailbox.flags) {
        if (flag.compare(attribute, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Returns the lowercase role name, or an empty string for None.
QString mailboxRoleName(MailboxRole role) {
    switch (role) {
    case MailboxRole::Inbox:
        return QStringLiteral("inbox");
    case MailboxRole::Sent:
        return QStringLiteral("sent");
    case MailboxRole::Archive:
        return QStringLiteral("archive");
    case MailboxRole::Trash:
        return QStringLiteral("trash");
    case MailboxRole::Junk:
        return QStringLiteral("junk");
    case MailboxRole::Drafts:
        return QStringLiteral("drafts");
    case MailboxRole::Flagged:
        return QStringLiteral("flagged");
    case MailboxRole::All:
        return QStringLiteral("all");
    case MailboxRole::None:
        break;
    }
    return QString();
}

} // namespace wrenlow::app
