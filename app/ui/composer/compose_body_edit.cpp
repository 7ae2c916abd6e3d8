/*
 * Provides the composer's plain-text body editor. Shift+Return becomes a send request instead of a
 * new line. Dragged or pasted data made entirely of local files is turned into a filesDropped
 * signal instead of text. Each paint is counted and signalled.
 */
#include "app/ui/composer/compose_body_edit.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

namespace wrenlow::app {

QStringList droppedFilePaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            // One non-local URL, or a path that is not an existing regular file, rejects the whole
            // set. Such mixed data then falls back to the editor's usual handling.
            return {};
        }
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isFile()) {
            return {};
        }
        paths.append(path);
    }
    return paths;
}

bool isShiftReturn(const QKeyEvent* event) {
    // The keypad modifier is masked out so Shift with keypad Enter counts. Any other extra
    // modifier, such as Ctrl, prevents a match.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           mods == Qt::ShiftModifier;
}

ComposeBodyEdit::ComposeBodyEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setProperty("wrenlowRole", QStringLiteral("bare"));
    setPlaceholderText(QStringLiteral("Write something\u2026"));
    setAccessibleName(QStringLiteral("Message"));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
}

void ComposeBodyEdit::keyPressEvent(QKeyEvent* event) {
    if (isShiftReturn(event)) {
        event->accept();
        Q_EMIT sendRequested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool ComposeBodyEdit::canInsertFromMimeData(const QMimeData* source) const {
    // Accepts file-only data even where the base editor would refuse it.
    return !droppedFilePaths(source).isEmpty() || QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposeBodyEdit::insertFromMimeData(const QMimeData* source) {
    const QStringList files = droppedFilePaths(source);
    if (!files.isEmpty()) {
        Q_EMIT filesDropped(files);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void ComposeBodyEdit::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    // Counted after the base paint, so painted fires once a frame is drawn.
    ++paints_;
    Q_EMIT painted();
}

} // namespace wrenlow::app
