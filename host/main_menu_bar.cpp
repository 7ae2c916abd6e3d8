/*
 * Builds the main window's menu bar from a fixed command table and reports each chosen command by
 * name through the triggered signal. The constructor walks mainMenuCommands in order. It opens a
 * new menu whenever the menu title changes, turns entries with an empty action name into
 * separators and keeps every action it creates in actions_. It then filters all application
 * events. On a ShortcutOverride inside the window, a menu action whose key is also bound by the
 * app's own QShortcuts or widget actions loses its shortcut and keeps the key only as text after a
 * tab.
 */
#include "host/main_menu_bar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace wrenlow::host {

const QList<MenuCommand>& mainMenuCommands() {
    using Keys = QKeySequence;
    // Entries of one menu must be adjacent, because the constructor opens a new menu whenever the
    // title differs from the previous entry's; a title repeated further down would give a second
    // menu of that name. An empty action name marks a separator, and {} leaves a command without a
    // key.
    static const QList<MenuCommand> commands = {
        {"File", "New Message", "newMessage", Keys(Qt::CTRL | Qt::Key_N)},
        {"File", "", "", {}},
        {"File", "Settings\u2026", "openSettings", Keys(Qt::CTRL | Qt::Key_Comma)},
        {"File", "", "", {}},
        {"File", "Close Window", "closeWindow", Keys(Qt::CTRL | Qt::Key_W)},
        {"File", "Quit", "quit", Keys(Qt::CTRL | Qt::Key_Q)},
        {"Edit", "Undo", "undo", Keys(Qt::CTRL | Qt::Key_Z)},
        {"Edit", "Redo", "redo", Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {"Edit", "", "", {}},
        {"Edit", "Cut", "cut", Keys(Qt::CTRL | Qt::Key_X)},
        {"Edit", "Copy", "copy", Keys(Qt::CTRL | Qt::Key_C)},
        {"Edit", "Paste", "paste", Keys(Qt::CTRL | Qt::Key_V)},
        {"Edit", "Select All", "selectAll", Keys(Qt::CTRL | Qt::Key_A)},
        {"Edit", "", "", {}},
        {"Edit", "Find", "search", Keys(Qt::CTRL | Qt::Key_F)},
        {"View", "Toggle Sidebar", "toggleSidebar", Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"View", "Check for New Mail", "refresh", Keys(Qt::Key_F5)},
        {"Message", "Reply", "reply", {}},
        {"Message", "Reply All", "replyAll", Keys(Qt::CTRL | Qt::Key_R)},
        {"Message", "Forward", "forward", {}},
        {"Message", "", "", {}},
        {"Message", "Flag", "toggleFlag", {}},
        {"Message", "Archive", "archive", {}},
        {"Message", "Delete", "delete", {}},
        {"Window", "Minimize", "minimize", Keys(Qt::CTRL | Qt::Key_M)},
        {"Window", "Wrenlow", "showMainWindow", {}},
        {"Help", "Check for Updates\u2026", "checkForUpdates", {}},
        {"Help", "About Wrenlow", "about", {}},
    };
    return commands;
}

// The window is the QObject parent, so this object is deleted with the window.
MainMenuBar::MainMenuBar(QMainWindow* window) : QObject(window), window_(window) {
    QMenuBar* bar = window->menuBar();
    QMenu* menu = nullptr;
    QString current;
    for (const MenuCommand& command : mainMenuCommands()) {
        const QString title = QString::fromUtf8(command.menu);
        // The !menu test makes the first entry open a menu even though current starts empty. For
        // example, File, File, Edit gives two menus: File opened at the first entry and Edit at
        // the third.
        if (!menu || title != current) {
            menu = bar->addMenu(QLatin1Char('&') + title);
            current = title;
        }
        // A first byte of zero marks a separator; the label and keys of such an entry are not
        // used.
        if (!*command.action) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(command.label));
        const QString name = QString::fromLatin1(command.action);
        // The object name is what action() searches for and what the triggered signal carries.
        action->setObjectName(name);
        action->setShortcut(command.keys);
        // Keys act anywhere in the window, also while the menu bar is hidden by the desktop.
        action->setShortcutContext(Qt::WindowShortcut);
        // Each lambda holds its own copy of name, so the signal reports the command name rather
        // than the action.
        connect(action, &QAction::triggered, this, [this, name] { Q_EMIT triggered(name); });
        actions_.append(action);
    }
    // A key press is first offered as ShortcutOverride, before any shortcut is looked up.
    qApp->installEventFilter(this);
}

// qApp is null once the application object is gone, which can happen before this object is
// destroyed.
MainMenuBar::~MainMenuBar() {
    if (qApp) {
        qApp->removeEventFilter(this);
    }
}

// This is a linear search; separators never enter actions_, and an unknown name gives null.
QAction* MainMenuBar::action(const QString& name) const {
    for (QAction* action : actions_) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

bool MainMenuBar::eventFilter(QObject* watched, QEvent* event) {
    // ShortcutOverride arrives before Qt resolves the key to a shortcut. Clearing a menu key here
    // therefore takes it out of the ambiguity check for this very press.
    if (event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Non-widget objects and widgets of other windows are left alone.
    if (!widget || widget->window() != window_) {
        return false;
    }
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (QAction* action : std::as_const(actions_)) {
        // Once cleared, the action's shortcut no longer equals the key, so each action steps aside
        // at most once.
        if (action->shortcut() == pressed && appBinds(pressed)) {
            action->setShortcut(QKeySequence());
            // Text after a tab is shown in the menu's shortcut column, so the key stays visible
            // although the action no longer reacts to it.
            action->setText(action->text() + u'\t' + pressed.toString(QKeySequence::NativeText));
        }
    }
    // This always returns false, so the event still reaches its receiver and normal shortcut
    // handling.
    return false;
}

// Returns true when the window has an enabled QShortcut, or an enabled action on the window or any
// child widget, bound to exactly these keys; the menu bar's own actions are not counted.
bool MainMenuBar::appBinds(const QKeySequence& keys) const {
    for (const QShortcut* shortcut : window_->findChildren<QShortcut*>()) {
        if (shortcut->isEnabled() && shortcut->keys().contains(keys)) {
            return true;
        }
    }
    // The window is appended because findChildren lists only descendants.
    QList<QWidget*> widgets = window_->findChildren<QWidget*>();
    widgets.append(window_);
    for (const QWidget* widget : std::as_const(widgets)) {
        for (QAction* action : widget->actions()) {
            if (!actions_.contains(action) && action->isEnabled() &&
                action->shortcuts().contains(keys)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace wrenlow::host
