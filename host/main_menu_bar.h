#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMainWindow;

namespace wrenlow::host {

// One command of the main window's menu bar.
struct MenuCommand {
    const char* menu;   // "File", "Edit", ...
    const char* label;  // as shown
    const char* action; // its name; empty for a separator
    QKeySequence keys;
};

// The commands in menu order. Names the app handles arrive as "menuAction" calls on
// "wrenlowapp/main_window"; the rest the host does itself (see `WrenlowHost::runMenuCommand`).
const QList<MenuCommand>& mainMenuCommands();

// Puts File, Edit, View, Message, Window and Help with their commands and keys into `window`'s
// menu bar; each command reports its name through `triggered`.
class MainMenuBar : public QObject {
    Q_OBJECT

public:
    explicit MainMenuBar(QMainWindow* window);

    // The action of a command by name, or null.
    QAction* action(const QString& name) const;

Q_SIGNALS:
    void triggered(const QString& name);

private:
    QList<QAction*> actions_;
};

} // namespace wrenlow::host
