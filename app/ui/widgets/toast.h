#pragma once

#include "app/ui/widgets/icons.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

struct ToastOptions {
    QString actionLabel;            // a text button in the accent colour when not empty
    bool error = false;             // red error icon, 3.5 s, 420 wide
    std::optional<IconKind> icon;   // replaces the check mark / error icon
    std::function<void()> onAction; // run by the action button
};

// Shows a floating toast at the bottom centre of `context`'s window, replacing the one that is
// showing. 1.8 s and 250 wide; 6 s and 340 wide with an action; 3.5 s and 420 wide for errors.
void showToast(QWidget* context, const QString& message, ToastOptions options = {});

// The toast currently shown in `context`'s window, or null (tests).
QWidget* currentToast(QWidget* context);

} // namespace wrenlow::app
