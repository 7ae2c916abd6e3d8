#pragma once

#include "app/ui/sidebar/sidebar_rows.h"

#include <QAbstractButton>
#include <QPoint>
#include <QVariantAnimation>

namespace wrenlow::app {

class ChromeIconButton;
class Olv;

// One painted row of the sidebar (a unified view, the "Unified Inboxes" header, an account or
// one of its folders). It highlights under the pointer and when selected (120 ms), shows its
// unseen count, and, for an account, a "more" button in place of the count while the pointer
// is over it. Rows of an account can be dragged when their SidebarRowSpec allows it.
class SidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalInset = 8;
    static constexpr int radius = 8;

    SidebarRow(const Olv& olv, SidebarRowSpec spec, qreal height, QWidget* parent = nullptr);

    const SidebarRowSpec& spec() const { return spec_; }
    // Changes what the row shows, in place.
    void setSpec(const SidebarRowSpec& spec);
    // The height of a row (the tokens' sidebar row height).
    void setRowHeight(qreal height);
    bool hovered() const { return hovered_; }
    bool dragging() const { return dragging_; }
    ChromeIconButton* moreButton() const { return more_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // A right click (or the keyboard's menu key) at this global position.
    void contextMenuRequested(QPoint globalPos);
    // The "more" button of an account row, at the button's centre (global).
    void moreRequested(QPoint globalPos);
    // An account row being dragged: where the pointer is (global), and the drop.
    void dragMoved(QPoint globalPos);
    void dragFinished(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applySpec();
    void placeMore();
    void setHovered(bool hovered);

    const Olv& olv_;
    SidebarRowSpec spec_;
    qreal height_;
    bool hovered_ = false;
    bool dragging_ = false;
    QPoint pressPos_;
    ChromeIconButton* more_ = nullptr;
    QVariantAnimation highlight_; // 0: plain, 1: hovered/selected
    qreal highlightValue_ = 0;
};

} // namespace wrenlow::app
