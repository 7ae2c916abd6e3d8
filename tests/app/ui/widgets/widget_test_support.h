/*
 * Shared helpers for widget tests: a gtest printer that shows QString failures as quoted text, a
 * search by accessible name, and a left click at a widget's centre.
 */
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <ostream>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace wrenlow::test {

// The visible widget under `root` whose accessible name is `name` (or null).
inline QWidget* findByAccessibleName(QWidget* root, const QString& name) {
    if (!root) {
        return nullptr;
    }
    // findChildren searches recursively, and the first visible match in its order is returned.
    const auto candidates = root->findChildren<QWidget*>();
    for (QWidget* w : candidates) {
        if (!w->isVisible()) {
            continue;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface && iface->text(QAccessible::Name) == name) {
            return w;
        }
    }
    return nullptr;
}

// The point is in the widget's own coordinates, and no modifier keys are held.
inline void clickCentre(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

} // namespace wrenlow::test
