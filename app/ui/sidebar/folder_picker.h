#pragma once

#include "app/state/mailbox_roles.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

namespace wrenlow::app {

class Olv;

// The "Move to folder" sheet's content: the given mailboxes (folder icon and name); a click
// closes the sheet with that mailbox's position in the list.
class FolderPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxHeight = 520;
    static constexpr int width = 420;

    FolderPicker(const Olv& olv, QList<MailboxInfo> mailboxes, QWidget* parent = nullptr);
    const QList<MailboxInfo>& mailboxes() const { return mailboxes_; }
    void choose(int index);

private:
    QList<MailboxInfo> mailboxes_;
};

// Asks for one of `mailboxes` in a 520 × 420 sheet titled "Move to folder"; none when the sheet
// is closed without a choice.
QCoro::Task<std::optional<MailboxInfo>> showFolderPicker(QWidget* context,
                                                         QList<MailboxInfo> mailboxes);

} // namespace wrenlow::app
