#pragma once

#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace wrenlow::app {

class AppBackRegistration;
class ComposeFab;
class ListPane;
class MailStore;
class NarrowTopBar;
class NavigationDrawer;
class Olv;
class ReadingPane;
class Sidebar;
class StoreUpdates;
class WelcomeScreen;

// The main window's content. It picks one of three layouts by its width (wide from 1100,
// foldable from 720, narrow below) and arranges the same screens in each, moving them rather
// than building them again, so a resize keeps the selection, the list and the open
// conversation. It binds the window's shortcuts and stacks the HTML reader and the image
// lightbox above the mail.
class Shell : public QWidget {
    Q_OBJECT

public:
    enum class Layout { wide, foldable, narrow };

    static constexpr int wideFrom = 1100;
    static constexpr int foldableFrom = 720;
    static constexpr int surfaceRadius = 12;
    static constexpr int edge = 10;        // the surface's inset from the window's edges
    static constexpr int titleBarGap = 40; // above the surface when no sidebar is on the left
    static constexpr int floatingButtonTop = 7;

    static Layout layoutFor(int width);

    Shell(MailStore& store, Olv& olv, QWidget* parent = nullptr);
    ~Shell() override;

    Layout currentLayout() const { return layout_; }
    MailStore& store() const { return store_; }

    Sidebar* sidebar() const { return sidebar_; }
    ListPane* listPane() const { return listPane_; }
    ReadingPane* readingPane() const { return readingPane_; }
    WelcomeScreen* welcome() const { return welcome_; }
    QWidget* readerOverlay() const { return readerOverlay_; }
    QWidget* lightbox() const { return lightbox_; }
    NarrowTopBar* topBar() const { return topBar_; }
    ComposeFab* composeButton() const { return fab_; }
    NavigationDrawer* drawer() const { return drawer_; }
    QWidget* showSidebarButton() const { return showSidebar_; }
    // The rounded content surface, in shell coordinates.
    QRect surfaceRect() const;
    // Whether the foldable layout's "back to the list" handler is registered.
    bool hasConversationBackHandler() const { return !conversationBack_.isNull(); }

    // Pages of the narrow layout above the list (lightbox, reader, message, conversation).
    int pageDepth() const;
    // Removes the topmost page; false when only the list is left.
    bool popPage();
    // A full-window page with the message view of `message` (narrow windows).
    void pushMessagePage(mail::MessagePtr message);
    // Shows `message` as a notification asked: a page of its own in narrow windows (above the
    // list, the HTML reader closed), else in the reading pane.
    void showNotificationMessage(mail::MessagePtr message);

    // The shortcut actions.
    void escape();
    void replyToSelected();
    void newMessage();
    void undo();
    // A command of the native window's menu bar ("replyAll", "archive", ...); false for a name
    // the shell does not know.
    bool runMenuAction(const QString& name);

    // Applies the store's state now instead of at the next frame (tests).
    void syncNow();

Q_SIGNALS:
    void layoutChanged(wrenlow::app::Shell::Layout layout);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sync();
    void arrange();
    void syncSidebar();
    void syncOverlays();
    void syncPages();
    void afterSidebarSelection();
    void settingsFromSidebar();
    bool readingPageShown() const;
    void raiseInOrder();

    MailStore& store_;
    Olv& olv_;
    Layout layout_;
    Sidebar* sidebar_;
    ListPane* listPane_;
    ReadingPane* readingPane_;
    WelcomeScreen* welcome_ = nullptr;
    NarrowTopBar* topBar_;
    ComposeFab* fab_;
    NavigationDrawer* drawer_;
    QWidget* showSidebar_;
    StoreUpdates* updates_;
    QPointer<QWidget> readerOverlay_;
    mail::MessagePtr readerMessage_;
    QPointer<QWidget> lightbox_;
    QByteArray lightboxBytes_;
    QString lightboxName_;
    struct MessagePage {
        QPointer<QWidget> widget;
        mail::MessagePtr message;
    };
    QList<MessagePage> messagePages_;
    // The conversation page a notification removed (the thread stays selected).
    std::optional<QString> hiddenThreadPage_;
    QPointer<AppBackRegistration> conversationBack_;
    bool showingWelcome_ = false;
};

} // namespace wrenlow::app
