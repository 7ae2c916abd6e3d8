#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// The square icon button the toolbar, chrome and sheet-header buttons are made of: a tooltip
// after 500 ms of hovering (also its accessible name), hover and press tints, a focus ring,
// Space and Enter to press, a busy ring that ignores clicks, and a faded look without action.
class IconButton : public QWidget {
    Q_OBJECT

public:
    struct Look {
        int side = 30;
        qreal radius = 8;
        int iconSize = 17;
        bool frame = false; // a filled, hairlined button of its own
        bool round = false; // a circle instead of a rounded square
    };

    static constexpr int tooltipDelayMs = 500;

    IconButton(IconKind icon, QString tooltip, std::function<void()> action, Look look,
               QWidget* parent = nullptr);

    void setIcon(IconKind icon);
    IconKind icon() const { return icon_; }
    void setAction(std::function<void()> action);
    bool hasAction() const { return bool(action_); }
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    void setIconColor(std::optional<QColor> color);
    void setFramed(bool framed);
    bool isFramed() const { return look_.frame; }
    QString tooltipText() const { return tooltip_; }
    void setTooltipText(const QString& tooltip);

    QSize sizeHint() const override;

public Q_SLOTS:
    // Runs the action (not while busy or without one); the press action of accessibility.
    void activate();

Q_SIGNALS:
    void activated();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showTooltip();
    void refreshCursor();

    IconKind icon_;
    QString tooltip_;
    std::function<void()> action_;
    Look look_;
    std::optional<QColor> iconColor_;
    bool busy_ = false;
    bool highlighted_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool keyboardFocus_ = false; // focus came by Tab: the ring shows
    QTimer tooltipTimer_;
    QVariantAnimation spin_;
};

} // namespace wrenlow::app
