/*
 * Builds a row of checkable segments inside one rounded track and keeps one of them checked. A
 * click goes through choose, which updates the checked states through setCurrentIndex and emits
 * chosen only when the index really changed. Calling setCurrentIndex alone moves the selection
 * without emitting. The control paints only the track, and each segment paints its own raised or
 * hovered surface, focus ring and label.
 */
#include "app/ui/settings/segmented_control.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace wrenlow::app {

namespace {

constexpr qreal kTrackRadius = 8;
constexpr qreal kSegmentRadius = 6.5;
constexpr int kInset = 2;

class Segment : public QAbstractButton {
public:
    explicit Segment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(fontOfSize(12.5, QFont::DemiBold));
        setAttribute(Qt::WA_Hover);
        setAccessibleName(label);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The width is the label plus 28 of padding. The height, 28 - 2*2 = 24, fills the track
        // inside its inset margins.
        return QSize(metrics.horizontalAdvance(text()) + 28,
                     SegmentedControl::controlHeight - 2 * kInset);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (isChecked()) {
            // The checked surface is pulled half a pixel inside the segment, so its outline stays
            // within the widget.
            paintSurface(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), kSegmentRadius, olv.cardHi(),
                         olv.shadowCard());
        } else if (underMouse()) {
            paintSurface(painter, box, kSegmentRadius, olv.hover());
        }
        // The focus ring is drawn only when focus arrived by keyboard, not by a click.
        if (hasFocus() && focusByKeyboard_) {
            paintFocusRing(painter, box, kSegmentRadius, olv.accent());
        }
        painter.setFont(font());
        painter.setPen(isChecked() ? olv.text() : olv.textSecondary());
        painter.drawText(box, Qt::AlignCenter, text());
    }
    void focusInEvent(QFocusEvent* event) override {
        // Focus reason is recorded on entry, because paintEvent cannot tell later how focus was
        // gained.
        focusByKeyboard_ = isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }

private:
    bool focusByKeyboard_ = false;
};

} // namespace

SegmentedControl::SegmentedControl(QStringList labels, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(2);
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new Segment(labels[i], this);
        segments_.append(segment);
        row->addWidget(segment);
        connect(segment, &QAbstractButton::clicked, this, [this, i] { choose(i); });
    }
    setFixedHeight(controlHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Selects the first segment without emitting. With no labels this returns early and current_
    // stays 0.
    setCurrentIndex(0);
}

void SegmentedControl::setCurrentIndex(int index) {
    // Out-of-range indexes are ignored and leave the selection as it was.
    if (index < 0 || index >= segments_.size()) {
        return;
    }
    current_ = index;
    for (int i = 0; i < segments_.size(); ++i) {
        segments_[i]->setChecked(i == index);
    }
    update();
}

void SegmentedControl::choose(int index) {
    // Computed before setCurrentIndex, which overwrites current_. Clicking the already checked
    // segment toggles it off, so setCurrentIndex checks it again and nothing is emitted.
    const bool changed = index != current_;
    setCurrentIndex(index);
    if (changed) {
        Q_EMIT chosen(index);
    }
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Paints only the track: the card fill with a hairline border and no shadow.
    paintSurface(painter, QRectF(rect()), kTrackRadius, olv.card(), {}, olv.hairline());
}

} // namespace wrenlow::app
