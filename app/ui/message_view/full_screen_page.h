#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace wrenlow::app {

// A page over the whole window for narrow layouts: it holds one screen (a message view, a
// lightbox), follows the window's size, takes the keyboard focus, and closes with Escape, the
// back mouse button or its screen's own close. Closing removes it.
class FullScreenPage : public QWidget {
    Q_OBJECT

public:
    // Covers `context`'s window with `content` (reparented) on `background`.
    static FullScreenPage* push(QWidget* context, QWidget* content, QColor background);

    void close();
    QWidget* content() const { return content_; }

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FullScreenPage(QWidget* host, QWidget* content, QColor background);

    QPointer<QWidget> content_;
    QColor background_;
    bool closing_ = false;
};

} // namespace wrenlow::app
