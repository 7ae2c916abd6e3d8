/*
 * Owns one Engine per window in a map keyed by increasing ids. It creates each engine with an
 * optional window, starts the entry point in it, and routes method calls between windows.
 * Destruction takes two steps: destroyWindow drops the map entry at once and deletes the engine
 * later. Calls reach their target through a QPointer, so an engine that has vanished reads as
 * window_not_found.
 */
#include "platform/engine/window_manager.h"

#include "platform/async/spawn.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"

namespace wrenlow::platform {

WindowManager::WindowManager(EntryPoint entry, QObject* parent)
    : QObject(parent), entry_(std::move(entry)) {}

WindowManager::~WindowManager() {
    // Newest first, so that secondary windows go before the main window.
    const QList<Engine*> engines = engines_.values();
    // The map is emptied before any engine is deleted, so lookups made during the deletions find
    // nothing.
    engines_.clear();
    for (auto it = engines.crbegin(); it != engines.crend(); ++it) {
        delete *it;
    }
}

void WindowManager::setWindowFactory(WindowFactory factory) {
    windowFactory_ = std::move(factory);
}

Engine* WindowManager::createEngine(const WindowFactory& factory) {
    const qint64 id = nextId_++;
    // The map entry is added before the factory runs, so the factory can already find the engine
    // by its id.
    auto* engine = new Engine(id, this, this);
    engines_.insert(id, engine);
    if (factory) {
        engine->setWindowController(factory(*engine));
    }
    return engine;
}

void WindowManager::runEntry(Engine& engine, const QStringList& arguments) {
    if (!entry_) {
        return;
    }
    // The spawned task is labelled with the window id, for example "window 3 entry".
    spawn(entry_(engine, arguments), QStringLiteral("window %1 entry").arg(engine.windowId()),
          QStringLiteral("wrenlow: "));
}

Engine* WindowManager::openWindow(const QString& argument) {
    // Without a factory, nothing is created and no id is consumed.
    if (!windowFactory_) {
        return nullptr;
    }
    Engine* engine = createEngine(windowFactory_);
    // Window 2 opened with "hello" gets ["multi_window", "2", "hello"].
    runEntry(*engine,
             {QStringLiteral("multi_window"), QString::number(engine->windowId()), argument});
    return engine;
}

Engine* WindowManager::engine(qint64 windowId) const {
    return engines_.value(windowId, nullptr);
}

QList<qint64> WindowManager::windowIds() const {
    return engines_.keys();
}

void WindowManager::destroyWindow(qint64 windowId) {
    // take() removes the entry at once, so lookups by this id fail even before the engine is
    // deleted.
    Engine* engine = engines_.take(windowId);
    if (!engine) {
        return;
    }
    engine->deleteLater();
    Q_EMIT windowDestroyed(windowId);
}

QCoro::Task<QVariant> WindowManager::invokeMethod(qint64 windowId, const QString& method,
                                                  const QVariant& arguments) {
    return invokeOn(engine(windowId), windowId, method, arguments);
}

// Static and given a QPointer, so the task holds neither the manager nor an unguarded engine
// pointer.
QCoro::Task<QVariant> WindowManager::invokeOn(QPointer<Engine> target, qint64 windowId,
                                              QString method, QVariant arguments) {
    if (!target) {
        throw PlatformException(QStringLiteral("window_not_found"),
                                QStringLiteral("No window with id %1").arg(windowId));
    }
    const MethodChannel channel(target->hostMessenger(), kWindowChannel);
    co_return co_await channel.invokeMethod(method, arguments);
}

} // namespace wrenlow::platform
