/*
 * Lets custom-painted widgets report an accessible role. setAccessibleRole stores the role as a
 * dynamic property and, on its first call, installs a factory that builds a RoleAccessible for any
 * widget carrying that property. RoleAccessible lists a press action for buttons, menu items and
 * list items, and takes its name from the tooltip or the visible labels when none is set. announce
 * raises an Alert event for a widget.
 */
#include "app/ui/widgets/accessibility.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QLabel>

namespace wrenlow::app {

namespace {

constexpr const char* kRoleProperty = "wrenlowAccessibleRole";

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (role() == QAccessible::Button || role() == QAccessible::MenuItem ||
            role() == QAccessible::ListItem) {
            // Press is put ahead of the inherited actions rather than replacing them.
            names.prepend(pressAction());
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled()) {
            // The slot is looked up by name at run time. A widget without an `activate` slot just
            // does nothing. A disabled widget falls through to the base class.
            QMetaObject::invokeMethod(widget(), "activate");
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QString text(QAccessible::Text t) const override {
        QString value = QAccessibleWidget::text(t);
        // Icon buttons are named by their tooltip, rows by the labels they hold.
        if (t == QAccessible::Name && value.isEmpty()) {
            value = widget()->toolTip();
        }
        if (t == QAccessible::Name && value.isEmpty()) {
            // Labels are collected from all descendants, in findChildren order, keeping only those
            // visible within this widget.
            QStringList texts;
            const auto labels = widget()->findChildren<QLabel*>();
            for (const QLabel* label : labels) {
                if (label->isVisibleTo(widget()) && !label->text().isEmpty()) {
                    texts.append(label->text());
                }
            }
            value = texts.join(QStringLiteral(", "));
        }
        return value;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    const QVariant role = widget->property(kRoleProperty);
    // Widgets without the property get no interface here, leaving them to the other factories and
    // the default.
    if (!role.isValid()) {
        return nullptr;
    }
    return new RoleAccessible(widget, QAccessible::Role(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    // The local static runs the lambda once, so the factory is installed a single time, before the
    // first role is stored.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // Stored as an int, which the factory converts back to a role.
    widget->setProperty(kRoleProperty, int(role));
}

void announce(QWidget* widget) {
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace wrenlow::app
