#pragma once

#include <QSlider>
#include <QWidget>
#include <functional>

class QLabel;

namespace wrenlow::app {

// A horizontal slider with its value shown beside it ("34px"). The slider moves in whole
// steps of `step` between `minimum` and `maximum`; `moved` reports every value while
// dragging (and each key press), `committed` the value where a drag or key press ended.
class ValueSlider : public QWidget {
    Q_OBJECT

public:
    ValueSlider(int minimum, int maximum, int step, const QString& accessibleName,
                QWidget* parent = nullptr);

    // Shows a value (rounded to the nearest step) without reporting it.
    void setValue(double value);
    int value() const;
    // "34px": the rounded value followed by "px".
    QString valueText() const;
    QSlider* slider() const { return slider_; }

Q_SIGNALS:
    void moved(int value);
    void committed(int value);

private:
    int valueAt(int position) const { return minimum_ + position * step_; }
    void showValue();

    int minimum_;
    int step_;
    QSlider* slider_;
    QLabel* label_;
};

} // namespace wrenlow::app
