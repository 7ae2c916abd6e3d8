/*
 * Builds the two notice strips shown under the sender card and the accent text button they share.
 * RemoteContentBanner switches its text and layout direction at a width of 500: wide, the label
 * and buttons sit in one row; narrow, the buttons go below a shorter label. Each banner paints its
 * own tinted rounded card and a 16 px icon in the 40 px left margin its layout leaves free. Button
 * clicks are passed to the callbacks the caller supplies.
 */
#include "app/ui/message_view/message_banners.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace wrenlow::app {

QPushButton* makeTextButton(Olv& olv, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    // Hover and focus backgrounds are the accent at 12% and 20% opacity. HexArgb keeps that alpha
    // in the style sheet as #AARRGGBB.
    QColor hover = olv.accent();
    hover.setAlphaF(0.12);
    QColor focus = olv.accent();
    focus.setAlphaF(0.2);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " border-radius: 13px; padding: 4px 10px; font-weight: 600; }"
                       " QPushButton:hover { background: %2; }"
                       " QPushButton:focus { background: %3; }")
            .arg(olv.accent().name(QColor::HexArgb), hover.name(QColor::HexArgb),
                 focus.name(QColor::HexArgb)));
    return button;
}

RemoteContentBanner::RemoteContentBanner(Olv& olv, std::function<void(bool)> onLoad,
                                         QWidget* parent)
    : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("remoteContentBanner"));
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    // The 40 px left margin leaves room for the icon that paintEvent draws at x 14.
    layout_->setContentsMargins(40, 6, 10, 6);
    layout_->setSpacing(4);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, olv_.textSecondary());
    label_->setPalette(palette);
    QFont font = label_->font();
    font.setPixelSize(13);
    label_->setFont(font);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addStretch();
    auto* once = makeTextButton(olv_, QStringLiteral("Load images"), buttons_);
    auto* always = makeTextButton(olv_, QStringLiteral("Always"), buttons_);
    // "Load images" reports false and "Always" reports true to onLoad.
    connect(once, &QPushButton::clicked, this, [onLoad] { onLoad(false); });
    connect(always, &QPushButton::clicked, this, [onLoad] { onLoad(true); });
    row->addWidget(once);
    row->addWidget(always);
    layout_->addWidget(label_, 1);
    layout_->addWidget(buttons_);
    // Sets the first text and direction here, since resizeEvent only re-arranges after a change.
    arrange();
}

QString RemoteContentBanner::text() const {
    return label_->text();
}

void RemoteContentBanner::arrange() {
    // An unknown width of 0 counts as wide, so the full sentence and the single row are used until
    // a real width arrives.
    narrow_ = width() > 0 && width() < 500;
    label_->setText(narrow_ ? QStringLiteral("Remote images blocked for privacy.")
                            : QStringLiteral("Remote images are blocked to protect your privacy."));
    setAccessibleName(label_->text());
    layout_->setDirection(narrow_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void RemoteContentBanner::resizeEvent(QResizeEvent*) {
    const bool narrow = width() < 500;
    // Re-arranges only when the width crosses 500, or while the label is still empty.
    if (narrow != narrow_ || label_->text().isEmpty()) {
        arrange();
    }
}

void RemoteContentBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 0.75 px outline, which is centred on the edge, inside the
    // widget so it is not clipped.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = olv_.accent();
    // The accent tint is 14% opaque in dark mode and 7% in light mode.
    fill.setAlphaF(olv_.dark() ? 0.14 : 0.07);
    p.setPen(QPen(olv_.hairline(), 0.75));
    p.setBrush(fill);
    p.drawRoundedRect(card, 10, 10);
    // Narrow, the icon stays at the top beside the first line. Wide, it is centred vertically: a
    // 40 px banner puts it at (40 − 16) / 2 = 12.
    paintIcon(p, IconKind::image, QRectF(14, (narrow_ ? 10 : (height() - 16) / 2.0), 16, 16),
              olv_.textSecondary());
}

CalendarBanner::CalendarBanner(Olv& olv, std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("calendarBanner"));
    setAccessibleName(QStringLiteral("Calendar invitation"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(40, 6, 10, 6);
    auto* label = new QLabel(QStringLiteral("Calendar invitation"), this);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, olv_.text());
    label->setPalette(palette);
    // Stretch 1 lets the label take the spare width and pushes the button to the right edge.
    row->addWidget(label, 1);
    auto* add = makeTextButton(olv_, QStringLiteral("Add to calendar"), this);
    connect(add, &QPushButton::clicked, this, [onAdd] { onAdd(); });
    row->addWidget(add);
}

void CalendarBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same fixed colour is used both for the tint and for the icon below.
    QColor fill = QColor::fromRgba(0xFF5B5BD6);
    fill.setAlphaF(olv_.dark() ? 0.16 : 0.08);
    p.setPen(QPen(olv_.hairline(), 0.75));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    paintIcon(p, IconKind::calendar, QRectF(14, (height() - 16) / 2.0, 16, 16),
              QColor::fromRgba(0xFF5B5BD6));
}

} // namespace wrenlow::app
