/*
 * Builds the bar shown above multi-selected conversations: a cancel button, a count label and
 * three text buttons. Each button reports a fixed Action through the single act callback. The
 * count label stays empty until setCount fills it, and countText reads it back. button returns the
 * widget for each Action, and the pill background is painted in paintEvent.
 */
#include "app/ui/thread_list/bulk_action_bar.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/thread_list/thread_row_delegate.h"
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace wrenlow::app {

namespace {

// When `colour` is given it tints both the icon and the text; otherwise the icon takes the theme
// accent read at creation and the text keeps the style sheet's default colour.
QPushButton* barButton(const QString& label, IconKind icon, std::optional<QColor> colour,
                       QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setProperty("wrenlowRole", QStringLiteral("textButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(label);
    const QColor tint = colour.value_or(olvOf(parent).accent());
    button->setIcon(makeIcon(icon, tint, 15));
    button->setIconSize(QSize(15, 15));
    // Tighter than a toolbar text button: three of them share a 348-wide column.
    QString sheet = QStringLiteral("QPushButton { padding: 5px 8px; font-size: 12.5px; }");
    // The colour rule is appended after the sizing rule. QColor::name gives "#rrggbb", so any
    // alpha in `colour` is not carried into the text colour.
    if (colour) {
        sheet += QStringLiteral("QPushButton { color: %1; }").arg(colour->name());
    }
    button->setStyleSheet(sheet);
    return button;
}

} // namespace

BulkActionBar::BulkActionBar(std::function<void()> cancel, std::function<void(Action)> act,
                             QWidget* parent)
    : QWidget(parent),
      cancel_(new ChromeIconButton(IconKind::close, QStringLiteral("Cancel selection"),
                                   std::move(cancel), this)),
      count_(new ThemedLabel(
          {}, [](const Olv& olv) { return olv.text(); }, this)),
      markRead_(barButton(QStringLiteral("Mark read"), IconKind::markRead, std::nullopt, this)),
      archive_(barButton(QStringLiteral("Archive"), IconKind::archive, std::nullopt, this)),
      delete_(barButton(QStringLiteral("Delete"), IconKind::trash,
                        QColor::fromRgba(ThreadRowDelegate::deleteRed), this)) {
    setObjectName(QStringLiteral("bulkActionBar"));
    setFixedHeight(height);
    count_->setFont(fontOfSize(13, QFont::DemiBold));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 8, 0);
    layout->setSpacing(2);
    layout->addWidget(cancel_);
    layout->addSpacing(6);
    layout->addWidget(count_);
    layout->addStretch(1);
    layout->addWidget(markRead_);
    layout->addWidget(archive_);
    layout->addWidget(delete_);
    // act is copied into each lambda; the Delete button reports Action::remove.
    connect(markRead_, &QPushButton::clicked, this, [act] { act(Action::markRead); });
    connect(archive_, &QPushButton::clicked, this, [act] { act(Action::archive); });
    connect(delete_, &QPushButton::clicked, this, [act] { act(Action::remove); });
}

void BulkActionBar::setCount(int count) {
    // For example, setCount(3) gives "3 selected" and 0 gives "0 selected". The accessible name
    // mirrors the visible text.
    count_->setText(QString::number(count) + QStringLiteral(" selected"));
    count_->setAccessibleName(count_->text());
}

QString BulkActionBar::countText() const {
    return count_->text();
}

QPushButton* BulkActionBar::button(Action action) const {
    switch (action) {
    case Action::markRead:
        return markRead_;
    case Action::archive:
        return archive_;
    case Action::remove:
        return delete_;
    }
    // Reached only for a value outside the three enumerators, which yields a null pointer.
    return nullptr;
}

void BulkActionBar::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 6 by 4 inset turns the 46-high widget into a 38-high rounded pill.
    const QRectF bar = QRectF(rect()).adjusted(6, 4, -6, -4);
    p.setPen(Qt::NoPen);
    // Dark themes get a stronger accent tint (16 against 9).
    p.setBrush(atPercent(olv.accent(), olv.dark() ? 16 : 9));
    p.drawRoundedRect(bar, 10, 10);
}

} // namespace wrenlow::app
