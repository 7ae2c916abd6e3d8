/*
 * Lays out the main window's mail screens in one of three layouts picked by width (wide, foldable,
 * narrow) and keeps them in step with the store and the theme tokens. The StoreUpdates callback
 * and each token revision call sync(). sync() works out the layout and the welcome state, moves
 * the sidebar between its side and the drawer, rebuilds the HTML reader and lightbox overlays, and
 * trims the narrow message pages. arrange() then sets every geometry, and raiseInOrder() fixes the
 * stacking. Shortcuts and menu actions read the selected thread, then either spawn store tasks or
 * open screens through the ScreenSlots openers. In the narrow layout the pages stack, from the
 * top, as lightbox, reader, pushed message pages, pane message and selected thread; popPage and
 * pageDepth walk them in that order.
 */
#include "app/ui/shell/shell.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/back_navigation/app_back_registration.h"
#include "app/ui/back_navigation/right_pane_modal_frame.h"
#include "app/ui/shell/compose_fab.h"
#include "app/ui/shell/list_pane.h"
#include "app/ui/shell/narrow_top_bar.h"
#include "app/ui/shell/navigation_drawer.h"
#include "app/ui/shell/reading_pane.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/shell/welcome_screen.h"
#include "app/ui/sidebar/sidebar.h"
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/undo_hint.h"
#include "platform/async/spawn.h"

#include <QApplication>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Side length in pixels of the square floating "Show Sidebar" button.
constexpr int kChromeButton = 26;
// Gap between the compose button and the shell's right and bottom edges.
constexpr int kFabMargin = 12;

// The shell or the store may be destroyed while the undo is suspended, so the toast shows only
// when something was undone, both QPointers are still set and the store is not disposed.
QCoro::Task<> runUndo(QPointer<Shell> shell, MailStore* store) {
    QPointer<MailStore> guard(store);
    const std::optional<QString> undone = co_await store->undoLast();
    if (undone && shell && guard && !guard->disposed()) {
        showToast(shell, QStringLiteral("Undone \u2014 restored"));
    }
}

} // namespace

// Width at or above wideFrom gives wide, at or above foldableFrom gives foldable, and anything
// narrower gives narrow.
Shell::Layout Shell::layoutFor(int width) {
    if (width >= wideFrom) {
        return Layout::wide;
    }
    return width >= foldableFrom ? Layout::foldable : Layout::narrow;
}

// layout_ starts from the width at construction; the sync() at the end of the body works it out
// again and builds the overlays before the first show.
Shell::Shell(MailStore& store, Olv& olv, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), layout_(layoutFor(width())),
      sidebar_(new Sidebar(store, olv, this)), listPane_(new ListPane(store, olv, this)),
      readingPane_(new ReadingPane(store, olv, this)),
      topBar_(new NarrowTopBar(
          store, olv, [this] { drawer_->open(); }, this)),
      fab_(new ComposeFab(olv, this)), drawer_(new NavigationDrawer(olv, this)),
      showSidebar_(new ChromeIconButton(
          IconKind::sidebar, QStringLiteral("Show Sidebar (Ctrl+Shift+S)"),
          [this] { store_.toggleSidebar(); }, this)),
      updates_(new StoreUpdates(
          &store, [this] { sync(); }, this)) {
    setObjectName(QStringLiteral("shell"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Wrenlow"));
    showSidebar_->setAccessibleName(QStringLiteral("Show Sidebar (Ctrl+Shift+S)"));
    // In the narrow and foldable layouts, going back from the reading pane clears the selection,
    // which brings back the list.
    readingPane_->setOnBack([this] { store_.selectThread(std::nullopt); });
    sidebar_->setAfterSelection([this] { afterSidebarSelection(); });
    sidebar_->setSettingsAction([this] { settingsFromSidebar(); });
    connect(fab_, &QAbstractButton::clicked, this, &Shell::newMessage);
    // The sidebar's side is part of the tokens: a change moves the screens at once.
    connect(&olv_, &Olv::revisionChanged, this, [this] { sync(); });

    // WidgetWithChildrenShortcut makes each binding fire only while the focus is inside the shell;
    // showEvent relies on this.
    const auto bind = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { newMessage(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { replyToSelected(); });
    bind(QKeySequence(Qt::Key_Escape), [this] { escape(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { store_.openSearch(); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { store_.toggleSidebar(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undo(); });
    sync();
}

Shell::~Shell() = default;

// ---- shortcuts ---------------------------------------------------------------------------------

void Shell::newMessage() {
    openComposer(this);
}

// Does nothing without a selected thread or when the thread has no messages; otherwise opens a
// reply-all to its latest message.
void Shell::replyToSelected() {
    const std::optional<EmailThread> thread = store_.selectedThread();
    if (!thread || thread->messages().isEmpty()) {
        return;
    }
    ComposeRequest request;
    request.reply = thread->latest();
    request.replyAll = true;
    openComposer(this, std::move(request));
}

// Returns true for every known name, even when a thread action does nothing because no thread is
// selected. It returns false only for unknown names, so the caller can handle those. Reply,
// forward, flag, archive and delete need a selected thread that has messages.
bool Shell::runMenuAction(const QString& name) {
    const std::optional<EmailThread> thread = store_.selectedThread();
    const bool hasThread = thread && !thread->messages().isEmpty();
    if (name == QLatin1String("openSettings")) {
        openSettings(this);
    } else if (name == QLatin1String("search")) {
        store_.openSearch();
    } else if (name == QLatin1String("toggleSidebar")) {
        store_.toggleSidebar();
    } else if (name == QLatin1String("refresh")) {
        platform::spawn(store_.manualRefresh(), QStringLiteral("check for new mail"));
    } else if (name == QLatin1String("undo")) {
        undo();
    } else if (name == QLatin1String("replyAll")) {
        replyToSelected();
    } else if (name == QLatin1String("reply") || name == QLatin1String("forward")) {
        if (hasThread) {
            ComposeRequest request;
            (name == QLatin1String("reply") ? request.reply : request.forward) = thread->latest();
            openComposer(this, std::move(request));
        }
    } else if (name == QLatin1String("toggleFlag")) {
        if (hasThread) {
            platform::spawn(store_.toggleThreadFlag(*thread), QStringLiteral("flag"));
        }
    } else if (name == QLatin1String("archive") || name == QLatin1String("delete")) {
        if (hasThread) {
            const bool archive = name == QLatin1String("archive");
            // The spawned task is labelled with the action name. The toast shows at once, without
            // waiting for the task to finish.
            platform::spawn(archive ? store_.archiveThread(*thread) : store_.deleteThread(*thread),
                            name);
            showToast(this, withUndoHint(archive ? QStringLiteral("Archived")
                                                 : QStringLiteral("Deleted")));
        }
    } else {
        return false;
    }
    return true;
}

void Shell::undo() {
    platform::spawn(runUndo(this, &store_), QStringLiteral("undo"));
}

// The reader is closed through its frame so it can animate out. This is skipped while a lightbox
// is open, because the lightbox sits above the reader and closes through dismissCurrentView.
void Shell::escape() {
    // A sheet above everything closes first, then the drawer, then one view of the store.
    if (closeTopmostModal(this)) {
        return;
    }
    if (drawer_->isOpen()) {
        drawer_->close();
        return;
    }
    if (!store_.lightbox() && readerOverlay_) {
        auto* frame = qobject_cast<RightPaneModalFrame*>(readerOverlay_.data());
        if (!frame) {
            // The frame is either the overlay itself or one of its children; a frame that is
            // already closing falls through to dismissCurrentView.
            frame = readerOverlay_->findChild<RightPaneModalFrame*>();
        }
        if (frame && !frame->closing()) {
            frame->requestClose(); // animates out, then closes the reader
            return;
        }
    }
    store_.dismissCurrentView();
}

// ---- state -------------------------------------------------------------------------------------

void Shell::syncNow() {
    sync();
}

void Shell::sync() {
    const Layout before = layout_;
    layout_ = layoutFor(width());
    // The welcome screen is shown only once the store is initialized and has no accounts. Its
    // widget is built once and kept; arrange() hides it when it is not wanted.
    showingWelcome_ = store_.initialized() && store_.accountRecords().isEmpty();
    if (showingWelcome_ && !welcome_) {
        welcome_ = new WelcomeScreen(store_, olv_, this);
    }
    // hiddenThreadPage_ names the thread whose page a notification message covered. Once the
    // selection moves to another thread, it is cleared so the new thread's page shows.
    if (hiddenThreadPage_ && store_.selectedThreadId() != hiddenThreadPage_) {
        hiddenThreadPage_.reset();
    }
    syncSidebar();
    // The list header shows only in the wide and foldable layouts; the top bar is visible only in
    // the narrow one.
    listPane_->setHeaderShown(layout_ != Layout::narrow);
    listPane_->sync();
    readingPane_->sync(layout_ != Layout::wide);
    topBar_->sync();

    // The foldable layout goes back from a conversation to the list.
    const bool wantBack = layout_ == Layout::foldable && store_.selectedThreadId().has_value();
    // The back registration exists only while the foldable layout shows a selection. Its handler
    // first dismisses the store's current view, falls back to clearing the selection, and always
    // reports the back as handled.
    if (wantBack && !conversationBack_) {
        conversationBack_ = new AppBackRegistration(
            readingPane_, AppBackDispatcher::immediate([guard = QPointer<MailStore>(&store_)] {
                if (guard && !guard->dismissCurrentView()) {
                    guard->selectThread(std::nullopt);
                }
                return true;
            }));
    } else if (!wantBack && conversationBack_) {
        delete conversationBack_;
    }
    syncOverlays();
    syncPages();
    arrange();
    if (before != layout_) {
        Q_EMIT layoutChanged(layout_);
    }
}

// When narrow, the sidebar lives in the drawer and stays shown there. Otherwise the drawer is
// closed, the sidebar is reparented to the shell if needed, and its visibility follows the store's
// sidebarHidden flag.
void Shell::syncSidebar() {
    if (layout_ == Layout::narrow) {
        if (drawer_->content() != sidebar_) {
            drawer_->setContent(sidebar_);
        }
        sidebar_->show();
        return;
    }
    drawer_->close(false);
    if (sidebar_->parentWidget() != this) {
        drawer_->setContent(nullptr);
        sidebar_->setParent(this);
    }
    sidebar_->setVisible(!store_.sidebarHidden());
}

void Shell::syncOverlays() {
    const mail::MessagePtr& reader = store_.htmlReaderMessage();
    // The reader is rebuilt when the store's message pointer changes, or when a message is set but
    // the overlay is gone. The old overlay is hidden at once and deleted with deleteLater, once
    // control is back in the event loop.
    if (reader != readerMessage_ || (reader && !readerOverlay_)) {
        if (readerOverlay_) {
            readerOverlay_->hide();
            readerOverlay_->deleteLater();
            readerOverlay_ = nullptr;
        }
        readerMessage_ = reader;
        if (reader) {
            QPointer<MailStore> store(&store_);
            readerOverlay_ = ScreenSlots::htmlReader(
                store_, olv_, reader,
                [store] {
                    if (store) {
                        store->closeHtmlReader();
                    }
                },
                this);
            readerOverlay_->setObjectName(QStringLiteral("htmlReaderOverlay"));
            // An empty slot yields a plain widget; auto-fill paints it with the palette background
            // so it hides what lies beneath.
            if (!ScreenSlots::has("htmlReader")) {
                readerOverlay_->setAutoFillBackground(true);
            }
            readerOverlay_->show();
        }
    }
    const std::optional<MailStore::Lightbox>& box = store_.lightbox();
    // The lightbox is the same one when the file name, data pointer and size all match. The copy
    // kept in lightboxBytes_ is implicitly shared, so it keeps the store's data pointer until the
    // store replaces the bytes.
    const bool sameBox = box && lightbox_ && box->fileName == lightboxName_ &&
                         box->bytes.constData() == lightboxBytes_.constData() &&
                         box->bytes.size() == lightboxBytes_.size();
    if (!sameBox) {
        if (lightbox_) {
            lightbox_->hide();
            lightbox_->deleteLater();
            lightbox_ = nullptr;
        }
        lightboxBytes_.clear();
        lightboxName_.clear();
        if (box) {
            lightboxBytes_ = box->bytes;
            lightboxName_ = box->fileName;
            QPointer<MailStore> store(&store_);
            lightbox_ = ScreenSlots::lightbox(
                store_, olv_, box->bytes, box->fileName,
                [store] {
                    if (store) {
                        store->closeLightbox();
                    }
                },
                this);
            lightbox_->setObjectName(QStringLiteral("lightbox"));
            if (!ScreenSlots::has("lightbox")) {
                lightbox_->setAutoFillBackground(true);
            }
            lightbox_->show();
        }
    }
}

// Only in the narrow layout: true when a pane message is open, or a thread is selected that no
// notification page hides.
bool Shell::readingPageShown() const {
    if (layout_ != Layout::narrow) {
        return false;
    }
    if (store_.paneMessage()) {
        return true;
    }
    const std::optional<QString>& thread = store_.selectedThreadId();
    return thread && thread != hiddenThreadPage_;
}

void Shell::syncPages() {
    // Pushed message pages exist only in the narrow layout. On widening they are deleted, and the
    // topmost page's message reopens in the pane unless the pane already shows it.
    if (layout_ != Layout::narrow && !messagePages_.isEmpty()) {
        // A wider window shows the topmost message page in the reading pane instead.
        const mail::MessagePtr top = messagePages_.last().message;
        for (const MessagePage& page : std::as_const(messagePages_)) {
            if (page.widget) {
                page.widget->deleteLater();
            }
        }
        messagePages_.clear();
        if (top && store_.paneMessage() != top) {
            store_.openMessageInPane(top);
        }
    }
    // The reading pane fills its background only when it covers the window as a narrow page.
    readingPane_->setAutoFillBackground(readingPageShown());
}

// Example: a narrow window with a selected thread, a pane message and two pushed pages gives 2 + 1
// + 1 = 4. Wider layouts always give 0.
int Shell::pageDepth() const {
    if (layout_ != Layout::narrow) {
        return 0;
    }
    int depth = int(messagePages_.size());
    if (store_.lightbox()) {
        ++depth;
    }
    if (store_.htmlReaderMessage()) {
        ++depth;
    }
    if (store_.paneMessage()) {
        ++depth;
    }
    const std::optional<QString>& thread = store_.selectedThreadId();
    if (thread && thread != hiddenThreadPage_) {
        ++depth;
    }
    return depth;
}

// Closes the topmost narrow page and reports whether anything closed. It gives false in the wider
// layouts or when only the list is showing.
bool Shell::popPage() {
    if (layout_ != Layout::narrow) {
        return false;
    }
    // The top page first: the lightbox and the reader sit above the message pages.
    if (store_.lightbox()) {
        store_.closeLightbox();
        return true;
    }
    if (store_.htmlReaderMessage()) {
        store_.closeHtmlReader();
        return true;
    }
    if (!messagePages_.isEmpty()) {
        const MessagePage page = messagePages_.takeLast();
        if (page.widget) {
            page.widget->hide();
            page.widget->deleteLater();
        }
        return true;
    }
    if (store_.paneMessage()) {
        store_.closePaneMessage();
        return true;
    }
    const std::optional<QString>& thread = store_.selectedThreadId();
    if (thread && thread != hiddenThreadPage_) {
        store_.selectThread(std::nullopt);
        return true;
    }
    return false;
}

void Shell::pushMessagePage(mail::MessagePtr message) {
    if (!message) {
        return;
    }
    // The page gives the message view an opaque, full-window container. The close callback finds
    // its own entry by widget, removes it and deletes the page; both the shell and the page are
    // guarded in case either is already gone.
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("messagePage"));
    page->setAutoFillBackground(true); // the window's canvas colour, from the root's palette
    const QPointer<Shell> self(this);
    const QPointer<QWidget> pageRef(page);
    QWidget* view = ScreenSlots::messageView(
        store_, olv_, message,
        [self, pageRef] {
            if (!self || !pageRef) {
                return;
            }
            for (qsizetype i = 0; i < self->messagePages_.size(); ++i) {
                if (self->messagePages_[i].widget == pageRef) {
                    self->messagePages_.removeAt(i);
                    break;
                }
            }
            pageRef->hide();
            pageRef->deleteLater();
        },
        page);
    // Reparents the view in case the factory parented it elsewhere, so the page owns it and
    // deletes it along with itself.
    view->setParent(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // The message is kept with the page so syncPages() can reopen the topmost one in the pane when
    // the window widens.
    messagePages_.append({page, std::move(message)});
    page->show();
    arrange();
}

void Shell::showNotificationMessage(mail::MessagePtr message) {
    if (!message) {
        return;
    }
    // When narrow, closes the reader, every pushed page and the pane message, then hides the
    // current thread's page under the new message page. A lightbox stays open.
    if (layout_ == Layout::narrow) {
        store_.closeHtmlReader();
        for (const MessagePage& page : std::as_const(messagePages_)) {
            if (page.widget) {
                page.widget->hide();
                page.widget->deleteLater();
            }
        }
        messagePages_.clear();
        if (store_.paneMessage()) {
            store_.closePaneMessage();
        }
        hiddenThreadPage_ = store_.selectedThreadId();
        pushMessagePage(std::move(message));
        // Lets readingPageShown() see the new hiddenThreadPage_, so the reading pane hides behind
        // the page.
        sync();
        return;
    }
    store_.openMessageInPane(std::move(message));
}

// ---- sidebar -----------------------------------------------------------------------------------

void Shell::afterSidebarSelection() {
    // In the foldable layout, a sidebar pick clears the thread selection so the list can take the
    // screen again.
    if (layout_ == Layout::narrow) {
        drawer_->close();
    } else if (layout_ == Layout::foldable) {
        store_.selectThread(std::nullopt);
    }
}

void Shell::settingsFromSidebar() {
    if (layout_ != Layout::narrow) {
        openSettings(this);
        return;
    }
    drawer_->close();
    // After the next frame, once the drawer has started to go.
    QTimer::singleShot(StoreUpdates::frameMs, this, [self = QPointer<Shell>(this)] {
        if (self) {
            openSettings(self);
        }
    });
}

// ---- geometry ----------------------------------------------------------------------------------

QRect Shell::surfaceRect() const {
    const int w = width();
    const int h = height();
    if (layout_ == Layout::narrow) {
        const int top = NarrowTopBar::height;
        return {edge, top, std::max(0, w - 2 * edge), std::max(0, h - top - edge)};
    }
    const bool sidebarShown = !store_.sidebarHidden();
    const bool right = olv_.sidebarRight();
    const int left = sidebarShown && !right ? Sidebar::width : edge;
    const int rightEdge = sidebarShown && right ? w - Sidebar::width : w - edge;
    const int top = sidebarShown && !right ? edge : titleBarGap;
    return {left, top, std::max(0, rightEdge - left), std::max(0, h - top - edge)};
}

void Shell::arrange() {
    const QRect all = rect();
    const QRect surface = surfaceRect();
    const bool narrow = layout_ == Layout::narrow;

    // Sidebar: on its side in the wider layouts, in the drawer when narrow.
    if (!narrow) {
        const int x = olv_.sidebarRight() ? width() - Sidebar::width : 0;
        sidebar_->setGeometry(x, 0, Sidebar::width, height());
    }
    drawer_->setGeometry(all);

    if (welcome_) {
        welcome_->setVisible(showingWelcome_);
        welcome_->setGeometry(surface);
    }
    const bool mail = !showingWelcome_;
    QRect listRect;
    QRect readingRect;
    QRect readerRect;
    switch (layout_) {
    case Layout::wide:
        // QRect::right() is left + width - 1, so this leaves a one-pixel gap. Example: surface
        // left 0 and width 1000 (right 999), list width 320 gives list right 319, reading pane
        // left 321 and width 679, ending at 999. paintEvent draws the separator at x = 320.5.
        listRect = QRect(surface.left(), surface.top(), std::min(ListPane::width, surface.width()),
                         surface.height());
        readingRect = QRect(listRect.right() + 2, surface.top(),
                            std::max(0, surface.right() - listRect.right() - 1), surface.height());
        readerRect = readingRect;
        listPane_->setVisible(mail);
        readingPane_->setVisible(mail);
        break;
    case Layout::foldable: {
        // The foldable layout shows one pane at a time: the reading pane once a message or thread
        // is open, the list otherwise.
        const bool page = store_.paneMessage() || store_.selectedThreadId();
        listRect = surface;
        readingRect = surface;
        readerRect = surface;
        listPane_->setVisible(mail && !page);
        readingPane_->setVisible(mail && page);
        break;
    }
    case Layout::narrow:
        listRect = surface;
        // Narrow reading pages and the reader cover the whole window, top bar included.
        readingRect = all;
        readerRect = all;
        listPane_->setVisible(mail);
        readingPane_->setVisible(mail && readingPageShown());
        break;
    }
    listPane_->setGeometry(listRect);
    readingPane_->setGeometry(readingRect);

    topBar_->setVisible(narrow);
    topBar_->setGeometry(0, 0, width(), NarrowTopBar::height);
    fab_->setVisible(narrow && mail);
    // Moved to the bottom-right corner even while hidden, so it is already in place when it shows.
    fab_->move(width() - fab_->width() - kFabMargin, height() - fab_->height() - kFabMargin);

    // "Show Sidebar": top right in the wide layout; in the foldable one on the sidebar's side.
    const bool hidden = store_.sidebarHidden() && !narrow;
    showSidebar_->setVisible(hidden);
    if (hidden) {
        const bool onLeft = layout_ == Layout::foldable && !olv_.sidebarRight();
        // Hidden sidebar on the left in the foldable layout puts the button where the narrow bar's
        // navigation sits; otherwise it goes at the top right.
        const int x = onLeft ? NarrowTopBar::navigationLeft : width() - edge - kChromeButton - 4;
        showSidebar_->setGeometry(x, floatingButtonTop, kChromeButton, kChromeButton);
    }

    for (const MessagePage& page : std::as_const(messagePages_)) {
        if (page.widget) {
            page.widget->setGeometry(all);
        }
    }
    if (readerOverlay_) {
        readerOverlay_->setGeometry(readerRect);
    }
    if (lightbox_) {
        lightbox_->setGeometry(all);
    }
    raiseInOrder();
    update();
}

// Each raise() lifts a widget above its siblings, so later calls end higher. The sidebar is raised
// only when it is not inside the drawer, the drawer sits above the reader, and the lightbox is on
// top.
void Shell::raiseInOrder() {
    // Bottom to top.
    listPane_->raise();
    if (welcome_) {
        welcome_->raise();
    }
    topBar_->raise();
    fab_->raise();
    readingPane_->raise();
    for (const MessagePage& page : std::as_const(messagePages_)) {
        if (page.widget) {
            page.widget->raise();
        }
    }
    showSidebar_->raise();
    if (layout_ != Layout::narrow) {
        sidebar_->raise();
    }
    if (readerOverlay_) {
        readerOverlay_->raise();
    }
    drawer_->raise();
    if (lightbox_) {
        lightbox_->raise();
    }
}

void Shell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Crossing a width threshold needs the full sync(); a resize within the same layout only needs
    // new geometry.
    if (layoutFor(width()) != layout_) {
        sync();
    } else {
        arrange();
    }
}

void Shell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window's shortcuts need the focus somewhere inside the shell.
    if (!isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != this) {
        setFocus(Qt::OtherFocusReason);
    }
}

void Shell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Chrome gradient across the whole shell, then the rounded surface card. In the wide layout
    // with mail showing, the list separator is drawn half a pixel into the gap left by arrange().
    p.fillRect(rect(), olv_.chromeGradient(QRectF(rect())));
    const QRect surface = surfaceRect();
    if (surface.isEmpty()) {
        return;
    }
    paintSurface(p, surface, surfaceRadius, olv_.surface(), olv_.shadowCard(), olv_.hairline());
    if (layout_ == Layout::wide && !showingWelcome_) {
        const qreal x = listPane_->geometry().right() + 1.5;
        p.setPen(QPen(olv_.separator(), 1));
        p.drawLine(QPointF(x, surface.top()), QPointF(x, surface.bottom()));
    }
}

} // namespace wrenlow::app
