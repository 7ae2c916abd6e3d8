/*
 * Classifies arguments: multi_window, any id, then settings:<id> gives the Settings role with that
 * id; everything else gives the main role.
 */
#include "app/main/window_role.h"

namespace wrenlow::app {

WindowRole WindowRole::fromArguments(const QStringList& arguments) {
    static const QString prefix = QStringLiteral("settings:");
    if (arguments.size() >= 3 && arguments.at(0) == QLatin1String("multi_window") &&
        arguments.at(2).startsWith(prefix)) {
        return WindowRole{Kind::Settings, arguments.at(2).mid(prefix.size())};
    }
    return WindowRole{};
}

} // namespace wrenlow::app
