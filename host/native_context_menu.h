#pragma once

#include "platform/async/completer.h"
#include "platform/engine/method_call.h"

#include <QAction>
#include <QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>

namespace wrenlow::host {

// Fills `menu` from the entries of a "show" call on "wrenlowapp/context_menu":
// - a map with a text "label" and a list "children": a submenu of that title, built the same way;
// - a map with a text "label" and a text "value": an item that answers the value; disabled when
//   "enabled" is the boolean false, checked when "checked" is the boolean true;
// - a map with a "label" but neither: skipped;
// - anything else (null, a map without a text "label"): a separator.
// Labels are shown as written: "&" is no mnemonic marker and a tab no shortcut column.
void fillContextMenu(QMenu* menu, const QVariantList& entries);

// The value an item of a filled menu answers (none for separators and submenu titles).
std::optional<QString> contextMenuValue(const QAction* action);

// One open context menu and the reply it owes. The reply is given exactly once: the chosen
// item's value, or null when the menu closes without a choice. Closing is answered on a later
// turn because the menu hides before it reports the item chosen. The session deletes itself
// (and its menu) once it has answered.
class NativeContextMenuSession : public QObject {
    Q_OBJECT

public:
    // Owns `menu`; the menu goes when the session has answered.
    explicit NativeContextMenuSession(QMenu* menu, QObject* parent = nullptr);
    ~NativeContextMenuSession() override;

    QMenu* menu() const { return menu_; }
    bool isFinished() const { return reply_.isCompleted(); }
    // Completes with the reply.
    QFuture<QVariant> reply() const { return reply_.future(); }

    // Pops the menu up at `globalPos` once no right button is held any more (a release over the
    // fresh menu would choose the item under the pointer).
    void present(QPoint globalPos);

    void choose(QAction* action);
    void finish(const QVariant& reply);
    void menuDidClose();

private:
    QPointer<QMenu> menu_;
    platform::Completer<QVariant> reply_;
};

// The handler of "wrenlowapp/context_menu" for the window `window` ("show" only). Shows the
// menu at the call's "x" and "y" (logical pixels in the window's coordinates), or at the mouse
// pointer without them, and answers the chosen value or null. Arguments that are not a map with
// an "entries" list, or a window that is gone, are answered "not implemented".
QCoro::Task<platform::MethodResult> handleContextMenuCall(QPointer<QWidget> window,
                                                          platform::MethodCall call);

} // namespace wrenlow::host
