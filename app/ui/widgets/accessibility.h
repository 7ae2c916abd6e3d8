#pragma once

#include <QAccessible>
#include <QWidget>

namespace wrenlow::app {

// Gives a custom-painted widget the accessible role a toolkit control would have. Buttons also
// offer the press action, which invokes the widget's `activate()` slot when it has one.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Tells assistive technology that `widget` shows news that should be read out (a toast).
void announce(QWidget* widget);

} // namespace wrenlow::app
