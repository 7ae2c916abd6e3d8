/*
 * Produces the wording used by the settings rows: interval phrases, the interval menu and its
 * fallback label, account counts and the notifications row's description.
 */
#include "app/ui/settings/settings_texts.h"

namespace wrenlow::app::settings_texts {

QString intervalText(int minutes) {
    if (minutes == 1) {
        return QStringLiteral("Every minute");
    }
    return QStringLiteral("Every ") + QString::number(minutes) + QStringLiteral(" minutes");
}

// Each choice's value is the minute count as text, for example {"5", "Every 5 minutes"}.
MenuButton::Choices intervalChoices() {
    MenuButton::Choices choices;
    for (int minutes : {1, 2, 5, 15, 30}) {
        choices.append({QString::number(minutes), intervalText(minutes)});
    }
    return choices;
}

MenuButton* intervalMenu(const QString& accessibleName) {
    auto* menu = new MenuButton(intervalChoices(), accessibleName);
    // A saved value outside the list still gets the same wording, so "10" shows "Every 10
    // minutes"; a non-number converts to 0.
    menu->setFallbackLabel([](const QString& value) { return intervalText(value.toInt()); });
    return menu;
}

// Only 1 is singular, so 0 gives "0 accounts".
QString accountCountText(int count) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" account") : QStringLiteral(" accounts"));
}

QString systemNotificationsDescription(bool systemAllows) {
    // The desktop counterpart of a platform that blocks the app's alerts: no notification
    // server on the session bus.
    return systemAllows ? QStringLiteral("Show new-mail alerts through the operating system.")
                        : QStringLiteral("The desktop's notification service is not available, "
                                         "so Wrenlow alerts are off.");
}

} // namespace wrenlow::app::settings_texts
