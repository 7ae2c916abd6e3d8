#pragma once

#include "platform/engine/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace wrenlow::app {

// Tells the main window that the settings changed: every `notifyChanged` (re)starts a short
// timer, and when it fires the method "settingsChanged" (no arguments) is called on the main
// window through the multi-window facility. A burst of changes gives one call. A call that
// cannot be delivered (the main window is gone) is dropped; nothing else is affected.
class SettingsChangeRelay : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDelay{80};
    static inline const QString methodName = QStringLiteral("settingsChanged");

    SettingsChangeRelay(platform::WindowManager* manager, qint64 mainWindowId,
                        QObject* parent = nullptr, std::chrono::milliseconds delay = defaultDelay);

    void notifyChanged();
    // Stops a pending call.
    void cancel();
    bool pending() const { return timer_.isActive(); }

Q_SIGNALS:
    // A call went out (for diagnostics and tests).
    void relayed();

private:
    void fire();
    static QCoro::Task<> deliver(QPointer<platform::WindowManager> manager, qint64 mainWindowId);

    QPointer<platform::WindowManager> manager_;
    qint64 mainWindowId_;
    QTimer timer_;
};

} // namespace wrenlow::app
