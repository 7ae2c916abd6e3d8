#pragma once

#include <QPlainTextEdit>
#include <QStringList>

class QMimeData;

namespace wrenlow::app {

// Local files among dragged or pasted data (none when anything else is in it).
QStringList droppedFilePaths(const QMimeData* data);

// The message body: plain text; Shift+Return (also on the keypad) asks to send; files dropped
// or pasted onto it become attachments instead of text.
class ComposeBodyEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ComposeBodyEdit(QWidget* parent = nullptr);

    // Frames painted so far (the keystroke-to-paint benchmark watches it).
    quint64 paints() const { return paints_; }

Q_SIGNALS:
    void sendRequested();
    void filesDropped(QStringList paths);
    void painted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    quint64 paints_ = 0;
};

// Whether the key event is Shift+Return or Shift+Enter (keypad).
bool isShiftReturn(const QKeyEvent* event);

} // namespace wrenlow::app
