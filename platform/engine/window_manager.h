#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/window_controller.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace wrenlow::platform {

// The multi-window facility: every window is an engine of its own, running the app's entry
// point with its own arguments, and windows call each other's methods by window id.
//
// A window the app opens gets the arguments "multi_window", its id and the argument text the
// opener gave. Calls between windows travel on the channel `kWindowChannel` of the target
// engine: the target's app installs its handler there, as a MethodChannel on its
// appMessenger(); callers use invokeMethod().
//
// The main window gets id 0, later windows 1, 2, ... (ids are never reused).
class WindowManager : public QObject {
    Q_OBJECT

public:
    static inline const QString kWindowChannel = QStringLiteral("wrenlow/multi_window");

    // The app's entry point; it returns once the root of its window is running.
    using EntryPoint = std::function<QCoro::Task<>(Engine& engine, QStringList arguments)>;
    // Makes the native window of a new engine (the host also registers its channels on the
    // engine here, before the entry point runs).
    using WindowFactory = std::function<std::unique_ptr<WindowController>(Engine& engine)>;

    explicit WindowManager(EntryPoint entry, QObject* parent = nullptr);
    ~WindowManager() override;

    // The factory for windows the app opens with openWindow().
    void setWindowFactory(WindowFactory factory);

    // A new engine with the next id and its window from `factory` (may be empty: no window).
    Engine* createEngine(const WindowFactory& factory);
    // Starts the entry point in `engine`; failures are logged, never thrown.
    void runEntry(Engine& engine, const QStringList& arguments);

    // Opens a window with its own engine, running the entry point with
    // ["multi_window", <new id>, argument]. Returns the new engine (its window controller is
    // `windowController()`), or null without a window factory.
    Engine* openWindow(const QString& argument);

    Engine* engine(qint64 windowId) const;
    QList<qint64> windowIds() const;

    // Forgets the window at once (calls to it fail from now on) and deletes its engine on a
    // later turn of the event loop. Unknown ids are ignored.
    void destroyWindow(qint64 windowId);

    // Calls `method` on the window `windowId` through its window channel. Throws
    // PlatformException with the code "window_not_found" when there is no such window, and
    // whatever MethodChannel::invokeMethod throws otherwise.
    QCoro::Task<QVariant> invokeMethod(qint64 windowId, const QString& method,
                                       const QVariant& arguments = {});

Q_SIGNALS:
    void windowDestroyed(qint64 windowId);

private:
    static QCoro::Task<QVariant> invokeOn(QPointer<Engine> target, qint64 windowId, QString method,
                                          QVariant arguments);

    EntryPoint entry_;
    WindowFactory windowFactory_;
    QMap<qint64, Engine*> engines_;
    qint64 nextId_ = 0;
};

} // namespace wrenlow::platform
