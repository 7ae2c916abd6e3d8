#pragma once

#include <QCoroTask>

namespace wrenlow::app {

// The start-up gate of the main window: start-up stops when `initialize` yields false. The
// single-instance check lives in the host, so on this platform the gate has no work of its own
// and always opens; a check that must run before the main window starts belongs here.
class DesktopLifecycleService {
public:
    // The one shared instance, created on first use.
    static DesktopLifecycleService& instance();

    QCoro::Task<bool> initialize();

private:
    DesktopLifecycleService() = default;
};

} // namespace wrenlow::app
