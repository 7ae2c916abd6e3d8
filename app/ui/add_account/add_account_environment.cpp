/*
 * Keeps one process-wide environment, created on first use; reset overwrites it with a
 * default-constructed one.
 */
#include "app/ui/add_account/add_account_environment.h"

namespace wrenlow::app {

AddAccountEnvironment& AddAccountEnvironment::current() {
    static AddAccountEnvironment environment;
    return environment;
}

void AddAccountEnvironment::reset() {
    current() = AddAccountEnvironment();
}

} // namespace wrenlow::app
