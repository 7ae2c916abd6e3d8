/*
 * Keeps one process-wide factory per root in function-local statics. Setters replace the stored
 * factory, and getters return it; it stays empty until something registers, which roots test
 * before calling it.
 */
#include "app/main/root_screens.h"

namespace wrenlow::app {

namespace {

RootScreens::MainFactory& mainFactory() {
    static RootScreens::MainFactory factory;
    return factory;
}

RootScreens::SettingsFactory& settingsFactory() {
    static RootScreens::SettingsFactory factory;
    return factory;
}

} // namespace

void RootScreens::setMain(MainFactory factory) {
    mainFactory() = std::move(factory);
}

void RootScreens::setSettings(SettingsFactory factory) {
    settingsFactory() = std::move(factory);
}

const RootScreens::MainFactory& RootScreens::main() {
    return mainFactory();
}

const RootScreens::SettingsFactory& RootScreens::settings() {
    return settingsFactory();
}

} // namespace wrenlow::app
