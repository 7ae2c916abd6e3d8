#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

class QEvent;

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
//
// Two shortcuts with one key in one window cancel each other out (Qt calls the key ambiguous
// and runs neither). When the app's screens bind a key of their own (a QShortcut or an action
// in the window), the menu command steps aside for it: its key is then only shown.
class MainMenuBar : public QObject {
    Q_OBJECT

public:
    explicit MainMenuBar(QMainWindow* window);
    ~MainMenuBar() override;

    // The action of a command by name, or null.
    QAction* action(const QString& name) const;

Q_SIGNALS:
    void triggered(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool appBinds(const QKeySequence& keys) const;

    QMainWindow* window_;
    QList<QAction*> actions_;
};

} // namespace wrenlow::host
