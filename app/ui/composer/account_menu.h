#pragma once

#include "app/state/mail_store.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace wrenlow::app {

class Olv;

// The From picker's menu: one row per account (avatar, name or address, address, " · Reconnect"
// and a warning icon while its session is not connected, a check mark on the current one).
// Covers its parent: a click outside the panel closes it.
class AccountMenu : public QWidget {
    Q_OBJECT

public:
    // Opens over `host` with the panel's top-left corner at `anchor` (host coordinates).
    static AccountMenu* open(MailStore& store, Olv& olv, QWidget* host, QPoint anchor,
                             const QString& currentId,
                             std::function<void(QString accountId)> onChoose);

    // The rows' accessible names, in order (tests).
    QStringList rowNames() const;
    // Chooses the row of that account, as a click does.
    void choose(const QString& accountId);

Q_SIGNALS:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AccountMenu(Olv& olv, QWidget* host);
    void dismiss();

    Olv& olv_;
    QWidget* panel_ = nullptr;
    std::function<void(QString)> onChoose_;
    QStringList rowNames_;
};

// The account's name for menus: its display name, or its address when the name is empty.
QString accountLabel(const AccountConfig& account);
// The address line of a menu row: the address, and " · Reconnect" while not connected.
QString accountMenuDetail(const AccountConfig& account, bool connected);

} // namespace wrenlow::app
