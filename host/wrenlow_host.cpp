/*
 * Builds and runs the host around the app: one main window and any number of secondary windows,
 * each made by the window manager through a factory, plus the tray item, menu bar and compose
 * requests. start creates the main engine, restores or centres its window, shows the tray item and
 * passes the non-link arguments to the entry point. Menu, tray and back-button commands are routed
 * here. Those the host does not carry out itself go to the app over the main window channel
 * without waiting for an answer.
 */
#include "host/wrenlow_host.h"

#include "host/back_button_filter.h"
#include "host/host_channels.h"
#include "host/host_window_controller.h"
#include "host/mailto_link.h"
#include "host/main_menu_bar.h"
#include "host/status_item.h"
#include "host/window_frame_keeper.h"
#include "platform/async/spawn.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "platform/log.h"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace wrenlow::host {

namespace {

// Every window of a kind shares one frame name, so all secondary windows reuse a single saved
// frame.
const QString kMainFrameName = QStringLiteral("olvane.main");
const QString kSettingsFrameName = QStringLiteral("olvane.settings");

// Host-to-app calls whose answer nobody waits for ("back", "menuAction"). An app that does not
// handle one yet just does not react.
QCoro::Task<> callApp(QPointer<platform::Engine> engine, QString method, QVariant arguments) {
    // A null engine pointer (the main engine is gone) drops the call without a log line.
    if (!engine) {
        co_return;
    }
    const platform::MethodChannel channel(engine->hostMessenger(), kMainWindowChannel);
    // Exceptions are logged here rather than rethrown, so the spawned task always ends normally; a
    // missing handler gets the shorter message.
    try {
        co_await channel.invokeMethod(method, arguments);
    } catch (const platform::MissingPluginException&) {
        platform::logLine(QStringLiteral("wrenlow: the app does not handle ") + method);
    } catch (...) {
        platform::logLine(QStringLiteral("wrenlow: ") + method + QStringLiteral(" failed: ") +
                          errorText(std::current_exception()));
    }
}

bool defaultTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

// Delegates with only the update settings set; the tray check and preferences path keep their
// defaults.
WrenlowHost::WrenlowHost(platform::WindowManager::EntryPoint entry,
                         Updater::SettingsSource updateSettings, QObject* parent)
    : WrenlowHost(std::move(entry), HostOptions{std::move(updateSettings), {}, {}}, parent) {}

// updater_ is built from options_.updateSettings, which works because options_ is declared, and so
// initialised, before updater_.
WrenlowHost::WrenlowHost(platform::WindowManager::EntryPoint entry, HostOptions options,
                         QObject* parent)
    : QObject(parent), options_(std::move(options)), updater_(options_.updateSettings),
      manager_(std::move(entry)) {
    // The default is filled in here so that later calls to trayAvailable() never hit an empty
    // function.
    if (!options_.trayAvailable) {
        options_.trayAvailable = &defaultTrayAvailable;
    }
    statusItem_ = new StatusItem(this);
    connect(statusItem_, &StatusItem::openRequested, this, &WrenlowHost::focusMainWindow);
    connect(statusItem_, &StatusItem::newMessageRequested, this, &WrenlowHost::newMessage);
    connect(statusItem_, &StatusItem::checkForUpdatesRequested, this,
            &WrenlowHost::checkForUpdates);
    connect(statusItem_, &StatusItem::quitRequested, this, &WrenlowHost::quitRequested);
    // Every engine the manager creates apart from the main one gets a secondary window from this
    // factory.
    manager_.setWindowFactory(
        [this](platform::Engine& engine) { return makeSecondaryWindow(engine); });
}

WrenlowHost::~WrenlowHost() = default;

void WrenlowHost::start(const QStringList& arguments) {
    // createEngine runs makeMainWindow, which sets mainWindow_ and mainFrame_ that are used just
    // below.
    mainEngine_ =
        manager_.createEngine([this](platform::Engine& engine) { return makeMainWindow(engine); });
    platform::WindowController* controller = mainEngine_->windowController();
    // The window is centred only when there is no keeper or no saved frame to put back.
    if (!mainFrame_ || !mainFrame_->restore()) {
        controller->center();
    }
    controller->show();
    platform::logLine(QStringLiteral("wrenlow: main window shown"));
    // The tray is asked about now; without one the item stays hidden and closing the window later
    // quits.
    statusItem_->show(options_.trayAvailable());

    // A link on the command line waits as a compose request until the app asks for it.
    openLinks(arguments);
    // Links were taken by openLinks above, and every argument that looks like a link is left out
    // here, even one openLinks refused. For example, "--debug" followed by a mailto link leaves
    // only "--debug" for the entry point.
    QStringList entryArguments;
    for (const QString& argument : arguments) {
        if (!looksLikeLink(argument)) {
            entryArguments.append(argument);
        }
    }
    manager_.runEntry(*mainEngine_, entryArguments);
}

std::unique_ptr<platform::WindowController> WrenlowHost::makeMainWindow(platform::Engine& engine) {
    auto* window = new HostWindow(engine, HostWindow::Kind::Main);
    mainWindow_ = window;
    registerMainWindowChannels(engine, window, this);
    composeIntents_.install(engine);
    menuBar_ = new MainMenuBar(window);
    connect(menuBar_, &MainMenuBar::triggered, this, &WrenlowHost::runMenuCommand);
    // The back button becomes a "back" call to the app, which is not waited on.
    new BackButtonFilter(
        window, [this] { sendToApp(QStringLiteral("back"), QVariant()); }, window);
    mainFrame_ = new WindowFrameKeeper(window, kMainFrameName, options_.preferencesPath);
    connect(window, &HostWindow::closeRequested, this, &WrenlowHost::onMainWindowCloseRequested);
    return std::make_unique<HostWindowController>(engine.windowId(), window);
}

std::unique_ptr<platform::WindowController>
WrenlowHost::makeSecondaryWindow(platform::Engine& engine) {
    auto* window = new HostWindow(engine, HostWindow::Kind::Settings);
    // Secondary windows get their own channels, with access to the shared updater.
    registerSecondaryWindowChannels(engine, window, &updater_);
    auto* frame = new WindowFrameKeeper(window, kSettingsFrameName, options_.preferencesPath);
    // A secondary window closes for good: its engine goes with it.
    const qint64 id = engine.windowId();
    // The frame is saved before destroyWindow, while the window is certainly still there.
    connect(window, &HostWindow::closeRequested, this, [this, id, frame] {
        frame->save();
        manager_.destroyWindow(id);
    });
    auto controller = std::make_unique<HostWindowController>(id, window);
    // The window is centred first and then moved by a saved frame if there is one, so a window
    // with no saved frame starts centred.
    controller->center();
    frame->restore();
    return controller;
}

void WrenlowHost::onMainWindowCloseRequested() {
    // mainWindowClosed is emitted and the frame saved in both outcomes, before choosing between
    // hiding and quitting.
    Q_EMIT mainWindowClosed();
    if (mainFrame_) {
        mainFrame_->save();
    }
    // The tray is asked again because it may have gone since start; without it the close becomes a
    // quit, so no invisible window is left.
    if (statusItem_->isShown() && options_.trayAvailable()) {
        mainWindow_->hide();
        return;
    }
    Q_EMIT quitRequested();
}

void WrenlowHost::activatePrimaryInstance(const QStringList& arguments) {
    focusMainWindow();
    openLinks(arguments);
}

bool WrenlowHost::openLinks(const QStringList& arguments) {
    // The loop returns at the first argument that looks like a link. With an https link followed
    // by a mailto link, parsing the first fails and the mailto link is never reached.
    for (const QString& argument : arguments) {
        if (!looksLikeLink(argument)) {
            continue;
        }
        // Only the first link counts; one that is not `mailto:` is not ours to open.
        const std::optional<ComposeIntent> intent = parseMailtoLink(argument);
        if (!intent) {
            return false;
        }
        focusMainWindow();
        composeIntents_.submit(intent->toChannelValue());
        return true;
    }
    return false;
}

void WrenlowHost::focusMainWindow() {
    if (!mainWindow_) {
        return;
    }
    // showNormal brings a minimised window back, which show() alone would not do.
    if (mainWindow_->isMinimized()) {
        mainWindow_->showNormal();
    } else {
        mainWindow_->show();
    }
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void WrenlowHost::setUnreadCount(int count) {
    statusItem_->setUnreadCount(count);
}

int WrenlowHost::unreadCount() const {
    return statusItem_->unreadCount();
}

void WrenlowHost::checkForUpdates() {
    platform::spawn(updater_.checkForUpdates(), QStringLiteral("update check"),
                    QStringLiteral("wrenlow: "));
}

void WrenlowHost::newMessage() {
    focusMainWindow();
    // An empty map is a compose request with no fields filled in.
    composeIntents_.submit(QVariantMap());
}

// Names the host does not know are passed to the app as "menuAction" with the name as the
// argument.
void WrenlowHost::runMenuCommand(const QString& name) {
    if (name == QLatin1String("newMessage")) {
        newMessage();
    } else if (name == QLatin1String("closeWindow")) {
        if (mainWindow_) {
            mainWindow_->close();
        }
    } else if (name == QLatin1String("quit")) {
        Q_EMIT quitRequested();
    } else if (name == QLatin1String("undo") || name == QLatin1String("redo") ||
               name == QLatin1String("cut") || name == QLatin1String("copy") ||
               name == QLatin1String("paste") || name == QLatin1String("selectAll")) {
        runEditCommand(name);
    } else if (name == QLatin1String("minimize")) {
        if (mainWindow_) {
            mainWindow_->showMinimized();
        }
    } else if (name == QLatin1String("showMainWindow")) {
        focusMainWindow();
    } else if (name == QLatin1String("checkForUpdates")) {
        checkForUpdates();
    } else if (name == QLatin1String("about")) {
        showAbout();
    } else {
        sendToApp(QStringLiteral("menuAction"), name);
    }
}

void WrenlowHost::runEditCommand(const QString& name) {
    // Text fields and editors have these as slots; they act on the field with the focus.
    QWidget* focus = QApplication::focusWidget();
    // Only a focused widget inside the main window qualifies, and only if it has a no-argument
    // slot of that name, such as "copy()". Widgets without one fall through to the code below.
    if (focus && focus->window() == mainWindow_ &&
        focus->metaObject()->indexOfMethod(
            QMetaObject::normalizedSignature((name.toLatin1() + "()").constData())) >= 0) {
        QMetaObject::invokeMethod(focus, name.toLatin1().constData());
        return;
    }
    // Outside a text field, Undo is the app's: the last mail action.
    if (name == QLatin1String("undo")) {
        sendToApp(QStringLiteral("menuAction"), name);
    }
}

void WrenlowHost::sendToApp(const QString& method, const QVariant& arguments) {
    // mainEngine_ is passed as a QPointer, so callApp finds it null if the engine went away before
    // the task ran.
    platform::spawn(callApp(mainEngine_, method, arguments), method, QStringLiteral("wrenlow: "));
}

void WrenlowHost::showAbout() {
    // The box is parented to the main window, opened without blocking, and deleted when it closes.
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("About Wrenlow"),
                        QStringLiteral("Wrenlow %1").arg(QCoreApplication::applicationVersion()),
                        QMessageBox::Ok, mainWindow_);
    box->setInformativeText(QStringLiteral("Conversations, not clutter."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace wrenlow::host
