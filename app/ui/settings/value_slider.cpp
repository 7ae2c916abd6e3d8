/*
 * Builds a stepped slider with a "px" readout. ValueSlider maps a range and step onto an inner
 * PaintedSlider whose positions run from 0 to (maximum-minimum)/step, and valueAt converts a
 * position back to a value. PaintedSlider paints its own track, fill, ticks and knob, and replaces
 * the mouse handling so a press jumps to the clicked spot. Every position change emits moved, and
 * committed follows either at once (keys) or when a drag is released. setValue updates the display
 * with signals blocked and is ignored during a drag.
 */
#include "app/ui/settings/value_slider.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <cmath>

namespace wrenlow::app {

namespace {

constexpr int kTrackHeight = 4;
constexpr int kKnob = 18;

// The slider drawn in the tokens' colours: a thin track, the filled part in the accent
// colour and a white knob with the card shadow. The base style keeps the mouse handling.
class PaintedSlider : public QSlider {
public:
    PaintedSlider() : QSlider(Qt::Horizontal) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kKnob + 6);
        setMinimumWidth(120);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal left = kKnob / 2.0;
        const qreal right = width() - kKnob / 2.0;
        const qreal middle = height() / 2.0;
        // span is at least 1, so a range holding a single value doesn't divide by zero.
        const qreal span = std::max(1, maximum() - minimum());
        // The knob centre runs between half a knob in from each edge. With range 0..10 in a 200 px
        // wide slider, left is 9 and right is 191, so value 5 puts the centre at 100.
        const qreal x = left + (right - left) * (value() - minimum()) / span;
        const QRectF track(left, middle - kTrackHeight / 2.0, right - left, kTrackHeight);
        paintSurface(painter, track, kTrackHeight / 2.0, atPercent(olv.text(), 14));
        paintSurface(painter, QRectF(track.left(), track.top(), x - left, kTrackHeight),
                     kTrackHeight / 2.0, olv.accent());
        // Tick marks for sliders with few stops.
        if (maximum() - minimum() <= 12) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(atPercent(olv.text(), 22));
            for (int i = minimum(); i <= maximum(); ++i) {
                const qreal tx = left + (right - left) * (i - minimum()) / span;
                // The dots sit 1 px below the bottom edge of the knob.
                painter.drawEllipse(QPointF(tx, middle + kKnob / 2.0 + 1), 1.2, 1.2);
            }
        }
        const QRectF knob(x - kKnob / 2.0, middle - kKnob / 2.0, kKnob, kKnob);
        paintSurface(painter, knob, kKnob / 2.0, QColor(Qt::white), olv.shadowCard(),
                     olv.modalHairline());
        if (hasFocus() && focusByKeyboard_) {
            paintFocusRing(painter, knob.adjusted(-2, -2, 2, 2), kKnob / 2.0 + 2, olv.accent());
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        focusByKeyboard_ = isKeyboardFocusReason(event->reason());
        QSlider::focusInEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A click anywhere on the track jumps there and starts a drag, as on other desktops.
        const qreal left = kKnob / 2.0;
        const qreal right = width() - kKnob / 2.0;
        // The usable track runs between the knob centres at each end, so clicks within 9 px of
        // either edge clamp to that end.
        const qreal ratio = std::clamp((event->position().x() - left) / (right - left), 0.0, 1.0);
        // The target is rounded to the nearest stop: on 0..10, a ratio of 0.46 gives 5.
        const int target = minimum() + int(std::lround(ratio * (maximum() - minimum())));
        // Setting slider-down before the move makes the change count as a drag, so ValueSlider's
        // valueChanged handler emits only moved, and committed waits for the release.
        setSliderDown(true);
        setSliderPosition(target);
        dragging_ = true;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_) {
            // Moves that didn't start with our press go to the base class.
            QSlider::mouseMoveEvent(event);
            return;
        }
        const qreal left = kKnob / 2.0;
        const qreal right = width() - kKnob / 2.0;
        const qreal ratio = std::clamp((event->position().x() - left) / (right - left), 0.0, 1.0);
        setSliderPosition(minimum() + int(std::lround(ratio * (maximum() - minimum()))));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging_) {
            QSlider::mouseReleaseEvent(event);
            return;
        }
        dragging_ = false;
        // setSliderDown(false) emits QSlider's sliderReleased, which ValueSlider turns into
        // committed.
        setSliderDown(false);
        event->accept();
    }

private:
    bool focusByKeyboard_ = false;
    bool dragging_ = false;
};

} // namespace

ValueSlider::ValueSlider(int minimum, int maximum, int step, const QString& accessibleName,
                         QWidget* parent)
    : QWidget(parent), minimum_(minimum), step_(std::max(1, step)) {
    slider_ = new PaintedSlider;
    // Positions count steps. Minimum 16, maximum 40 and step 4 give positions 0..6. Integer
    // division drops a remainder, so maximum 42 also gives 0..6.
    slider_->setRange(0, (maximum - minimum) / step_);
    slider_->setSingleStep(1);
    // A page step of 1 makes Page Up and Page Down move one step, like the arrow keys.
    slider_->setPageStep(1);
    slider_->setTracking(true);
    slider_->setAccessibleName(accessibleName);
    label_ = new ThemedLabel(QString(), [](const Olv& olv) { return olv.textSecondary(); });
    label_->setFont(fontOfSize(12.5, QFont::Medium));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room is reserved for "240px", so readouts up to that width don't change the label's size.
    label_->setMinimumWidth(
        QFontMetrics(label_->font()).horizontalAdvance(QStringLiteral("240px")) + 4);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(slider_, 1);
    row->addWidget(label_);

    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        showValue();
        Q_EMIT moved(valueAt(position));
        // Keys change the value without a drag: that change is final at once.
        if (!slider_->isSliderDown()) {
            Q_EMIT committed(valueAt(position));
        }
    });
    // A drag ends here: the value under the knob at release is the committed one.
    connect(slider_, &QSlider::sliderReleased, this,
            [this] { Q_EMIT committed(valueAt(slider_->value())); });
    showValue();
}

void ValueSlider::setValue(double value) {
    if (slider_->isSliderDown()) {
        return; // the user's drag wins
    }
    // Rounds to the nearest step from minimum. With minimum 16 and step 4, a value of 29 gives
    // round(3.25) = 3, shown as 28px. Positions beyond the range are clamped to its ends.
    const int position = int(std::lround((value - minimum_) / step_));
    // Blocking the inner slider's signals keeps both moved and committed silent for this update.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(std::clamp(position, slider_->minimum(), slider_->maximum()));
    showValue();
}

int ValueSlider::value() const {
    return valueAt(slider_->value());
}

QString ValueSlider::valueText() const {
    // value() is an int, so the text never carries decimals.
    return QString::number(value()) + QStringLiteral("px");
}

void ValueSlider::showValue() {
    label_->setText(valueText());
    slider_->setAccessibleDescription(valueText());
}

} // namespace wrenlow::app
