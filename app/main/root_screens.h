#pragma once

#include <QWidget>
#include <functional>

namespace wrenlow::app {

class SettingsWindowApp;
class WrenlowApp;

// The first screen of each root. The screens live with the rest of the UI; they register
// here (once, at start-up) so that the roots do not depend on them. Until one registers, a
// root shows a plain placeholder in its look. Factories run again on every rebuild.
class RootScreens {
public:
    // The main window's host screen.
    using MainFactory = std::function<QWidget*(WrenlowApp& root)>;
    // The settings surface, told whether the window's store is initialised and given the
    // action that closes (hides) the window.
    using SettingsFactory = std::function<QWidget*(SettingsWindowApp& root, bool initialized,
                                                   std::function<void()> close)>;

    static void setMain(MainFactory factory);
    static void setSettings(SettingsFactory factory);
    static const MainFactory& main();
    static const SettingsFactory& settings();
};

} // namespace wrenlow::app
