/*
 * Shows an error message in a rounded, tinted box with an error icon painted to the left of its
 * first line. The message is a selectable, word-wrapped label inside a horizontal layout. The
 * banner paints the box and the icon itself, taking its colours from the theme on each paint.
 */
#include "app/ui/widgets/error_banner.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QPainter>

namespace wrenlow::app {

namespace {

constexpr int kIconSize = 16;
constexpr qreal kRadius = 10;

} // namespace

ErrorBanner::ErrorBanner(QString message, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    // The left margin reserves 12 px before the icon, the 16 px icon and 9 px after it, so the
    // label starts at x 37 and the icon painted at x 12 never overlaps it.
    layout->setContentsMargins(12 + kIconSize + 9, 9, 12, 9);
    label_ = new ThemedLabel(
        message, [](const Olv& olv) { return olv.error(); }, this);
    label_->setWordWrap(true);
    label_->setFont(fontOfSize(12.5));
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setAccessibleRole(this, QAccessible::AlertMessage);
    setAccessibleName(message);
}

void ErrorBanner::setMessage(const QString& message) {
    label_->setText(message);
    setAccessibleName(message);
}

QString ErrorBanner::message() const {
    return label_->text();
}

void ErrorBanner::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    const QRectF box = QRectF(rect());
    paintSurface(painter, box, kRadius, atPercent(olv.error(), 10), {}, atPercent(olv.error(), 35));
    // Top-aligned with the first line of the message.
    const QFontMetricsF metrics(label_->font());
    // The icon is centred on half a line height below the label's top, so it stays beside the
    // first line however many lines wrap: with the label at top 9 and a 17 px line, it spans y 9.5
    // to 25.5.
    const qreal lineMiddle = label_->geometry().top() + metrics.height() / 2;
    paintIcon(painter, IconKind::error,
              QRectF(12, lineMiddle - kIconSize / 2.0, kIconSize, kIconSize), olv.error());
}

} // namespace wrenlow::app
