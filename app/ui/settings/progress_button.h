#pragma once

#include "app/ui/widgets/icons.h"

#include <QPushButton>
#include <QVariantAnimation>
#include <functional>
#include <optional>

namespace wrenlow::app {

// A sheet's main button with an icon that a small progress ring replaces while busy. A busy
// button ignores clicks (it stays enabled, so its look and place do not jump).
class ProgressButton : public QPushButton {
    Q_OBJECT

public:
    ProgressButton(const QString& text, std::optional<IconKind> icon = std::nullopt,
                   QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // Runs `action` on a click unless busy.
    void onClick(std::function<void()> action);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    std::optional<IconKind> icon_;
    std::function<void()> action_;
    bool busy_ = false;
    qreal angle_ = 0;
    QVariantAnimation spin_;
};

} // namespace wrenlow::app
