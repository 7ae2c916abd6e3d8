#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace wrenlow::app {

// The app's line icons, drawn as vector paths in any colour and size (no image files).
// New kinds are added at the end.
enum class IconKind {
    none,
    // mailboxes
    inbox,
    sent,
    drafts,
    trash,
    junk,
    flagged,
    allMail,
    archive,
    folder,
    outbox,
    // message actions
    compose,
    reply,
    replyAll,
    forward,
    flag,
    flagFilled,
    markRead,
    markUnread,
    move,
    snooze,
    block,
    paperclip,
    download,
    openExternal,
    copy,
    link,
    calendar,
    image,
    unsubscribe,
    // chrome
    settings,
    search,
    plus,
    close,
    back,
    chevronDown,
    chevronUp,
    chevronLeft,
    chevronRight,
    more,
    sidebar,
    refresh,
    sync,
    filterUnread,
    check,
    checkCircle,
    circle,
    error,
    info,
    warning,
    chatBubble,
    mail,
    person,
    people,
    workspace,
    palette,
    bell,
    key,
    lock,
    unlock,
    exportFile,
    importFile,
    eye,
    eyeOff,
    clock,
    trashRestore,
    spinner,
    menu,
    star,
};

// Paints `kind` centred in `rect` with a stroke in `color` scaled to the rect's size.
void paintIcon(QPainter& painter, IconKind kind, const QRectF& rect, const QColor& color);

// A QIcon of the kind in that colour (for menus and toolkit buttons).
QIcon makeIcon(IconKind kind, const QColor& color, int logicalSize = 16);

} // namespace wrenlow::app
