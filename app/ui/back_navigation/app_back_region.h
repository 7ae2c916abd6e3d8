#pragma once

#include "app/ui/back_navigation/app_back_dispatcher.h"
#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::platform {
class Engine;
}

namespace wrenlow::app {

// The outermost back handling of a window: it holds its child full size, dispatches back inputs
// inside it with its fallback, and answers the native window's "back" on
// "wrenlowapp/main_window" of the window's engine with the result of that dispatch (any other
// method there is not implemented). The channel handler is installed when the region is shown
// in a window that has an engine (or given one), and removed when it ends unless a newer region
// of the same engine has taken it over.
class AppBackRegion : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* channelName = "wrenlowapp/main_window";

    AppBackRegion(QWidget* child, AppBackDispatcher::Handler fallback,
                  AppBackDispatcher& dispatcher = AppBackDispatcher::instance(),
                  QWidget* parent = nullptr);
    ~AppBackRegion() override;

    QWidget* child() const { return child_; }
    // Answers "back" on this engine's channel from now on.
    void attachEngine(platform::Engine* engine);
    platform::Engine* engine() const { return engine_; }

    // One dispatch with the region's fallback.
    QCoro::Task<bool> dispatchBack();

    // Answers the window channel's other methods (those the native host adds); without it, or
    // when it gives none, they are not implemented.
    using MethodHandler =
        std::function<std::optional<platform::MethodResult>(const platform::MethodCall& call)>;
    void setOtherMethods(MethodHandler handler) { otherMethods_ = std::move(handler); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<platform::MethodResult> handleCall(QPointer<AppBackRegion> region,
                                                          platform::MethodCall call);
    void detachEngine();

    QWidget* child_;
    AppBackDispatcher::Handler fallback_;
    AppBackDispatcher& dispatcher_;
    QPointer<platform::Engine> engine_;
    MethodHandler otherMethods_;
};

} // namespace wrenlow::app
