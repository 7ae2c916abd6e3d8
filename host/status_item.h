#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace wrenlow::host {

// How the tray item shows an unread count.
struct UnreadPresentation {
    bool dotVisible = false;
    // "Wrenlow", or "Wrenlow — 3 unread messages".
    QString toolTip;
    // "Wrenlow", or "Wrenlow, 3 unread messages".
    QString accessibleName;

    bool operator==(const UnreadPresentation&) const = default;
};

UnreadPresentation unreadPresentation(int count);

// The envelope of the tray item, with the red unread dot at its top right when `dot` is set;
// drawn at the usual tray sizes.
QIcon statusItemIcon(bool dot);

// The tray item: an envelope with a red dot while mail is unread, the count in its tooltip; a
// click asks for the main window and its menu offers the program's few global commands. It is
// shown only where the desktop has a tray (StatusNotifierItem host or an X11 tray).
class StatusItem : public QObject {
    Q_OBJECT

public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    // Puts the item in the tray; false (and nothing shown) without a tray.
    bool show(bool trayAvailable);
    bool isShown() const;

    int unreadCount() const { return unreadCount_; }
    // Negative counts are 0.
    void setUnreadCount(int count);
    const UnreadPresentation& presentation() const { return presentation_; }

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_; }

Q_SIGNALS:
    void openRequested();
    void newMessageRequested();
    void checkForUpdatesRequested();
    void quitRequested();

private:
    void updateStatusItemUnreadPresentation();

    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QIcon plainIcon_;
    QIcon dotIcon_;
    int unreadCount_ = 0;
    UnreadPresentation presentation_;
};

} // namespace wrenlow::host
