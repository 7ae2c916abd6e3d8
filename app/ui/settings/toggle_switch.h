#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace wrenlow::app {

// An on/off switch: a pill in the accent colour when on, with a white knob that slides over
// 150 ms. Space toggles it; its accessible name is the row title it sits in.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    // Shows a state without reporting it (the store changed elsewhere).
    void setOn(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slideTo(bool on);

    qreal position_ = 0; // 0 off … 1 on
    bool focusByKeyboard_ = false;
    QVariantAnimation slide_;
};

} // namespace wrenlow::app
