/*
 * Lays out a note's paragraph with a left margin wide enough for the glyph, then paints the tinted
 * rounded box and the glyph itself in paintEvent.
 */
#include "app/ui/settings/note_box.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace wrenlow::app {

namespace {

constexpr int kGlyph = 18;

} // namespace

NoteBox::NoteBox(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // Left margin is 12 padding + 18 glyph + 10 gap = 40, keeping the glyph column clear of the
    // label.
    row->setContentsMargins(12 + kGlyph + 10, 10, 12, 10);
    label_ = settings_style::paragraph(text, 12);
    row->addWidget(label_);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

QString NoteBox::text() const {
    return label_->text();
}

void NoteBox::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The fill tints the accent at 12 in the dark theme and 7 otherwise; the border uses 18 in
    // both.
    paintSurface(painter, box, 10, atPercent(olv.accent(), olv.dark() ? 12 : 7), {},
                 atPercent(olv.accent(), 18));
    const QFontMetricsF metrics(label_->font());
    // The glyph is centred on the label's first line rather than on the whole box, so it stays
    // beside the top line when the text wraps.
    const qreal lineMiddle = label_->geometry().top() + metrics.height() / 2;
    paintSheetGlyph(painter, SheetGlyph::shield,
                    QRectF(12, lineMiddle - kGlyph / 2.0, kGlyph, kGlyph), olv.accent());
}

} // namespace wrenlow::app
