/*
 * Provides a singleton created on first use and a start-up check that completes with true at once.
 */
#include "app/services/desktop_lifecycle/desktop_lifecycle_service.h"

namespace wrenlow::app {

DesktopLifecycleService& DesktopLifecycleService::instance() {
    static DesktopLifecycleService service;
    return service;
}

QCoro::Task<bool> DesktopLifecycleService::initialize() {
    co_return true;
}

} // namespace wrenlow::app
