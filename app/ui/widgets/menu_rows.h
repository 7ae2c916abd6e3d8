#pragma once

#include <QWidget>

namespace wrenlow::app {

class MenuPopup;

// The panel of the in-app menu: the frosted popup surface the rows sit on.
class MenuPanel : public QWidget {
    Q_OBJECT

public:
    explicit MenuPanel(MenuPopup* popup);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MenuPopup* popup_;
};

// One entry or separator of the in-app menu.
class MenuRow : public QWidget {
    Q_OBJECT

public:
    MenuRow(MenuPopup* popup, int index, QWidget* parent);
    bool isSeparator() const;

public Q_SLOTS:
    // The row's press action: chooses it.
    void activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MenuPopup* popup_;
    int index_;
};

} // namespace wrenlow::app
