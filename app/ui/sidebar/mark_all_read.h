#pragma once

#include "app/state/mail_store.h"
#include "app/ui/widgets/icons.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace wrenlow::app {

// "Mark All as Read…" on an account's Inbox or on the unified Inboxes: the checks, the
// confirmation, the store's markInboxesRead and the toast that reports it.
namespace mark_all_read {

struct Toast {
    QString text;
    bool error = false;
    std::optional<IconKind> icon;
};

// "Unified Inboxes"; else the account's name and "’s Inbox"; "Inbox" without a name.
QString labelFor(bool unified, const QString& accountName);

// The toast that ends the action before asking: no Inbox to update, or nothing unread.
std::optional<Toast> precheck(bool unified, const QString& label, int accountCount,
                              int unseenTotal);

QString confirmationMessage(bool unified, const QString& label);

// The report of a finished run.
Toast resultToast(const QString& label, const MailStore::InboxReadTally& tally);

// The whole action over these accounts' Inboxes.
QCoro::Task<> run(QWidget* context, MailStore* store, QStringList accountIds, QString label,
                  bool unified);

} // namespace mark_all_read

} // namespace wrenlow::app
