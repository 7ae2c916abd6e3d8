#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace wrenlow::app {

class AppBackRegistration;
class Olv;

// The narrow layout's drawer: a panel that slides in from the leading edge over a scrim and
// holds the sidebar. A click on the scrim, Escape or back closes it.
class NavigationDrawer : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 280;
    static constexpr int animationMs = 200;

    explicit NavigationDrawer(const Olv& olv, QWidget* parent = nullptr);

    // Moves `content` into the panel (it stays owned by whoever takes it back).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    void open();
    void close(bool animated = true);
    bool isOpen() const { return open_; }
    QRect panelRect() const;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeContent();

    const Olv& olv_;
    QPointer<QWidget> content_;
    QVariantAnimation slide_;
    qreal value_ = 0;
    bool open_ = false;
    QPointer<AppBackRegistration> registration_;
};

} // namespace wrenlow::app
