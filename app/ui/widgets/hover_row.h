#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// A row with the hover colour under the pointer and the selection colour when selected (120 ms);
// a click anywhere runs its action. Its content is laid out by the caller (setLayout); it is
// named for assistive technology by its accessible name, else by the texts of its labels.
class HoverRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int transitionMs = 120;
    static constexpr qreal radius = 8;

    explicit HoverRow(std::function<void()> action, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setAction(std::function<void()> action);

public Q_SLOTS:
    // Runs the action; the press action of accessibility.
    void activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QColor targetColor() const;
    void transition();

    std::function<void()> action_;
    bool selected_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool keyboardFocus_ = false; // focus came by Tab: the ring shows
    QColor shown_ = Qt::transparent;
    QVariantAnimation fade_;
};

} // namespace wrenlow::app
