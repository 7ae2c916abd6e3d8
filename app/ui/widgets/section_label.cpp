/*
 * Draws a one-line caption widget. It stores the text as given, paints it in capitals with one
 * fixed bold, letter-spaced font, and elides it on the right when the widget is narrower than the
 * text. The size hints measure the same capitalised string, so layout and painting agree.
 */
#include "app/ui/widgets/section_label.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>

namespace wrenlow::app {

SectionLabel::SectionLabel(QString text, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleRole(this, QAccessible::StaticText);
    setText(text);
}

QFont SectionLabel::labelFont() {
    QFont font = fontOfSize(11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return font;
}

void SectionLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize SectionLabel::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // Measures the capitalised string because that is what paintEvent draws, then adds 2 px to the
    // width and 4 px to the height.
    return QSize(metrics.horizontalAdvance(text_.toUpper()) + 2, metrics.height() + 4);
}

QSize SectionLabel::minimumSizeHint() const {
    // A minimum width of 0 lets layouts squeeze the label, which then elides its text; the height
    // stays that of the size hint.
    return QSize(0, sizeHint().height());
}

void SectionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = labelFont();
    painter.setFont(font);
    painter.setPen(olvOf(this).textTertiary());
    const QString shown = text_.toUpper();
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(shown, Qt::ElideRight, width()));
}

} // namespace wrenlow::app
