/*
 * Builds a context menu from the entries of a "show" call and answers the call with the chosen
 * item's value or null. handleContextMenuCall checks the arguments, fills a new QMenu with
 * fillContextMenu, works out the position and hands the menu to a NativeContextMenuSession owned
 * by the window. The session pops the menu up on a later turn and waits for a choice, a hide or
 * the menu's destruction. finish then completes the reply once and schedules the session's
 * deletion, which also deletes the menu. The coroutine awaits the reply future. A static pointer
 * makes a newer call finish the previous session with null.
 */
#include "host/native_context_menu.h"

#include <QAction>
#include <QCoroFuture>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <cmath>

namespace wrenlow::host {

namespace {

// Re-checks the right button this often while it is held.
constexpr int kButtonRecheckMs = 10;

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

// Only a real boolean true counts; a string "true" or the number 1 does not.
bool isTrue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// A missing key gives an invalid QVariant, not false, so an item without "enabled" stays enabled.
bool isFalse(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && !value.toBool();
}

// "Save & Quit" becomes "Save && Quit", which is shown as "Save & Quit" with no mnemonic. A tab
// becomes a space, so nothing is split off into a shortcut column.
QString shownText(QString label) {
    label.replace(u'&', QStringLiteral("&&"));
    label.replace(u'\t', u' ');
    return label;
}

// Only numeric variants are accepted. For example, 12.6 gives 13 and -3.5 rounds away from zero to
// -4. Non-finite values and magnitudes above one million give none, which keeps the rounded value
// within int.
std::optional<int> coordinate(const QVariant& value) {
    const int type = value.typeId();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::abs(number) > 1e6) {
        return std::nullopt;
    }
    return int(std::lround(number));
}

} // namespace

void fillContextMenu(QMenu* menu, const QVariantList& entries) {
    for (const QVariant& entry : entries) {
        // toMap on a non-map gives an empty map, so label is invalid there and the entry becomes a
        // separator.
        const QVariantMap map = entry.toMap();
        const QVariant label = map.value(QStringLiteral("label"));
        if (entry.typeId() != QMetaType::QVariantMap || !isText(label)) {
            menu->addSeparator();
            continue;
        }
        const QVariant children = map.value(QStringLiteral("children"));
        const QVariant value = map.value(QStringLiteral("value"));
        // children wins when both children and value are present; a label with neither is dropped
        // without adding anything.
        if (children.typeId() == QMetaType::QVariantList) {
            QMenu* submenu = menu->addMenu(shownText(label.toString()));
            fillContextMenu(submenu, children.toList());
        } else if (isText(value)) {
            QAction* action = menu->addAction(shownText(label.toString()));
            // The value is kept as the action's data, where contextMenuValue reads it back.
            action->setData(value);
            action->setEnabled(!isFalse(map.value(QStringLiteral("enabled"))));
            if (isTrue(map.value(QStringLiteral("checked")))) {
                // Only checked items are made checkable, so an unchecked item shows no check mark.
                action->setCheckable(true);
                action->setChecked(true);
            }
        }
    }
}

std::optional<QString> contextMenuValue(const QAction* action) {
    // Submenu titles have a menu(), and separators carry no text data, so both give none.
    if (!action || action->menu() || !isText(action->data())) {
        return std::nullopt;
    }
    return action->data().toString();
}

NativeContextMenuSession::NativeContextMenuSession(QMenu* menu, QObject* parent)
    : QObject(parent), menu_(menu) {
    // Items of submenus are reported by the top menu too.
    connect(menu, &QMenu::triggered, this, &NativeContextMenuSession::choose);
    connect(menu, &QMenu::aboutToHide, this, &NativeContextMenuSession::menuDidClose);
    // A menu destroyed from outside still answers null.
    connect(menu, &QObject::destroyed, this, [this] { finish(QVariant()); });
}

NativeContextMenuSession::~NativeContextMenuSession() {
    // finish does nothing if the session has already answered. Deleting through a null QPointer is
    // harmless when the menu is already gone.
    finish(QVariant());
    delete menu_.data();
}

void NativeContextMenuSession::present(QPoint globalPos) {
    // Once the session has answered or the menu is gone, this returns without popping up, which
    // also ends the retry chain.
    if (isFinished() || !menu_) {
        return;
    }
    if (QGuiApplication::mouseButtons() & Qt::RightButton) {
        // Polls every 10 ms until the right button is released. The session is the timer's
        // context, so a pending retry is dropped when the session is deleted.
        QTimer::singleShot(kButtonRecheckMs, this, [this, globalPos] { present(globalPos); });
        return;
    }
    menu_->popup(globalPos);
}

void NativeContextMenuSession::choose(QAction* action) {
    const std::optional<QString> value = contextMenuValue(action);
    // An action without a text value still ends the session, answering null.
    finish(value ? QVariant(*value) : QVariant());
}

void NativeContextMenuSession::finish(const QVariant& reply) {
    // This guard makes the reply one-shot: later choices, hides or destruction do nothing.
    if (isFinished()) {
        return;
    }
    reply_.complete(reply);
    if (menu_) {
        // If the menu is still open, hiding it emits aboutToHide. The deferred finish that this
        // schedules then finds the session already finished.
        menu_->hide();
    }
    // Deletion is deferred so that finish can safely run from inside the menu's own signals.
    deleteLater();
}

void NativeContextMenuSession::menuDidClose() {
    // The zero-delay timer runs after the current event, so a triggered that follows aboutToHide
    // is handled by choose first.
    QTimer::singleShot(0, this, [this] { finish(QVariant()); });
}

QCoro::Task<platform::MethodResult> handleContextMenuCall(QPointer<QWidget> window,
                                                          platform::MethodCall call) {
    if (call.method != QLatin1String("show")) {
        co_return platform::MethodResult::notImplemented();
    }
    const QVariantMap arguments = call.arguments.toMap();
    const QVariant entries = arguments.value(QStringLiteral("entries"));
    if (call.arguments.typeId() != QMetaType::QVariantMap ||
        entries.typeId() != QMetaType::QVariantList || !window) {
        co_return platform::MethodResult::notImplemented();
    }
    auto* menu = new QMenu(window);
    // The menu must not delete itself on close; the session deletes it once it has answered.
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    fillContextMenu(menu, entries.toList());

    const std::optional<int> x = coordinate(arguments.value(QStringLiteral("x")));
    const std::optional<int> y = coordinate(arguments.value(QStringLiteral("y")));
    // Both coordinates must be valid numbers, otherwise the menu opens at the pointer. For
    // example, x 10 and y 20 map the window point (10, 20) to screen coordinates.
    const QPoint at = x && y ? window->mapToGlobal(QPoint(*x, *y)) : QCursor::pos();

    // Only one menu is open at a time: a newer one answers the older with null.
    static QPointer<NativeContextMenuSession> open;
    if (open) {
        open->finish(QVariant());
    }
    // A child of the window: when the window goes, so do the menu and the session, which then
    // answers null.
    auto* session = new NativeContextMenuSession(menu, window);
    open = session;
    const QFuture<QVariant> reply = session->reply();
    // Presenting is deferred to a later turn. The QPointer covers a session that has meanwhile
    // been finished and deleted, for instance by a newer call.
    QTimer::singleShot(0, session, [session = QPointer<NativeContextMenuSession>(session), at] {
        if (session) {
            session->present(at);
        }
    });
    // The coroutine suspends until finish completes the future, then answers the value or null.
    co_return platform::MethodResult::success(co_await reply);
}

} // namespace wrenlow::host
