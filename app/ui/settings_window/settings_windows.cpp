#include "app/ui/settings_window/settings_windows.h"

#include "app/main/app_root.h"
#include "app/main/settings_window_app.h"
#include "app/ui/settings_window/settings_window_link.h"
#include "platform/async/spawn.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/window_manager.h"

#include <QCoroTimer>
#include <QHash>
#include <QPointer>

namespace wrenlow::app {

namespace {

// Which window each main window's settings went into. A window's root (which names its main
// window) only appears once its entry point has run; this remembers windows opened a moment
// ago so that a second request does not open another.
struct Opened {
    QPointer<platform::WindowManager> manager;
    qint64 mainWindowId = -1;
    qint64 settingsWindowId = -1;
};

QList<Opened>& opened() {
    static QList<Opened> list;
    return list;
}

bool isSettingsOf(platform::Engine* engine, qint64 mainWindowId) {
    auto* root = qobject_cast<SettingsWindowApp*>(engine->root());
    return root && root->mainWindowId() == QString::number(mainWindowId);
}

// Asks a settings window to show a page, waiting a little for a window that is still
// starting (its handler appears once its surface is built).
QCoro::Task<> deliverPage(QPointer<platform::WindowManager> manager, qint64 windowId,
                          QString page) {
    for (int attempt = 0; attempt < 200 && manager; ++attempt) {
        try {
            QCoro::Task<QVariant> calling =
                manager->invokeMethod(windowId, SettingsWindows::showPageMethod, QVariant(page));
            co_await std::move(calling);
            co_return;
        } catch (const platform::MissingPluginException&) {
            // Not ready yet.
        } catch (...) {
            co_return; // gone
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(25));
    }
}

} // namespace

QString SettingsWindows::argumentFor(qint64 mainWindowId) {
    return QStringLiteral("settings:") + QString::number(mainWindowId);
}

platform::Engine* SettingsWindows::find(platform::WindowManager* manager, qint64 mainWindowId) {
    if (!manager) {
        return nullptr;
    }
    QList<Opened>& list = opened();
    list.removeIf([](const Opened& o) { return !o.manager; });
    for (const Opened& o : std::as_const(list)) {
        if (o.manager != manager || o.mainWindowId != mainWindowId) {
            continue;
        }
        platform::Engine* engine = manager->engine(o.settingsWindowId);
        if (engine && (!engine->root() || isSettingsOf(engine, mainWindowId))) {
            return engine;
        }
    }
    for (qint64 id : manager->windowIds()) {
        platform::Engine* engine = manager->engine(id);
        if (engine && isSettingsOf(engine, mainWindowId)) {
            return engine;
        }
    }
    return nullptr;
}

bool SettingsWindows::open(QWidget* context, std::optional<QString> page) {
    platform::Engine* engine = engineOf(context);
    platform::WindowManager* manager = engine ? engine->windowManager() : nullptr;
    if (!manager) {
        return false;
    }
    const qint64 mainWindowId = engine->windowId();
    platform::Engine* settings = find(manager, mainWindowId);
    const bool created = !settings;
    if (created) {
        settings = manager->openWindow(argumentFor(mainWindowId));
        if (!settings) {
            return false;
        }
        opened().append(Opened{manager, mainWindowId, settings->windowId()});
    }
    platform::WindowController* controller = settings->windowController();
    if (!controller) {
        return false;
    }
    // The host restores the window's saved frame when it makes the window; it is only shown
    // here.
    controller->show();

    SettingsWindowLink* link =
        SettingsWindowLink::ensure(mailStoreProvider(context), manager, settings->windowId());
    if (link && !created) {
        // A window shown again reads what changed while it was hidden.
        link->tell();
    }
    if (page) {
        platform::spawn(deliverPage(manager, settings->windowId(), *page),
                        QStringLiteral("settings page"), QStringLiteral("wrenlow: "));
    }
    return true;
}

} // namespace wrenlow::app
