#include "app/main/settings_change_relay.h"

namespace wrenlow::app {

SettingsChangeRelay::SettingsChangeRelay(platform::WindowManager* manager, qint64 mainWindowId,
                                         QObject* parent, std::chrono::milliseconds delay)
    : QObject(parent), manager_(manager), mainWindowId_(mainWindowId) {
    timer_.setSingleShot(true);
    // Coarse timers may fire up to 5 % early; the quiet period is a promise to the main window.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, &SettingsChangeRelay::fire);
}

void SettingsChangeRelay::notifyChanged() {
    timer_.start();
}

void SettingsChangeRelay::cancel() {
    timer_.stop();
}

void SettingsChangeRelay::fire() {
    Q_EMIT relayed();
    auto running = deliver(manager_, mainWindowId_);
    Q_UNUSED(running);
}

QCoro::Task<> SettingsChangeRelay::deliver(QPointer<platform::WindowManager> manager,
                                           qint64 mainWindowId) {
    if (!manager) {
        co_return;
    }
    try {
        co_await manager->invokeMethod(mainWindowId, methodName);
    } catch (...) {
        // The main window is gone or did not answer: the next change will try again.
    }
}

} // namespace wrenlow::app
