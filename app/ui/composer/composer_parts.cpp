/*
 * Draws and lays out the pieces of the composer card: the rounded card surface, an inset hairline
 * divider, captioned field rows and the From row. composerFieldRow moves an editor, and an
 * optional trailing widget, into a row beside a fixed-width caption whose buddy is that editor. A
 * CaptionFocus filter on the editor recolours the caption through applyCaptionColor whenever focus
 * enters or leaves. FromRow paints its caption, the account avatar and an elided address itself.
 * When setAccount has made it choosable, FromRow emits menuRequested on a click or key.
 */
#include "app/ui/composer/composer_parts.h"

#include "app/services/avatar/avatar_identity.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/composer/account_menu.h"
#include "app/ui/composer/hover_tracking.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace wrenlow::app {

namespace {

// Shared by the field-row captions and the From caption, so the From text lines up with the other
// captions.
constexpr int kLabelWidth = 64;
constexpr int kRowHeight = 44;
constexpr int kCardRadius = 14;

} // namespace

ComposerCard::ComposerCard(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("composerCard"));
}

void ComposerCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Insets 1 px at each side and 2 px at the bottom, keeping the card and its shadow line inside
    // the widget.
    const QRectF area = QRectF(rect()).adjusted(1, 0, -1, -2);
    // The composer shadow: one soft line below the card.
    paintSurface(p, area, kCardRadius, olv_.composerCanvas(), olv_.shadowComposer(),
                 olv_.composerHairline());
}

ComposerDivider::ComposerDivider(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ComposerDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Starts 14 px in. For example, a 300 px wide divider fills x 14 to 299, which is 286 px.
    p.fillRect(QRect(14, 0, width() - 14, 1), olv_.composerHairline());
}

// The caption of the row whose editor has the keyboard focus takes the accent colour: the
// bare editors of the card draw no focus frame of their own.
class CaptionFocus : public QObject {
public:
    // The caption is held by QPointer, so the filter does nothing once the caption is destroyed.
    CaptionFocus(Olv& olv, QLabel* caption, QObject* parent)
        : QObject(parent), olv_(olv), caption_(caption) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // Both focus directions recompute the colour from the buddy's current focus rather
            // than from the event type.
            applyCaptionColor(olv_, caption_);
        }
        // The event is never consumed, so the editor still gets every focus event.
        return QObject::eventFilter(watched, event);
    }

private:
    Olv& olv_;
    QPointer<QLabel> caption_;
};

void applyCaptionColor(Olv& olv, QLabel* caption) {
    if (!caption) {
        return;
    }
    // A caption with no buddy, or one whose buddy lacks focus, stays tertiary.
    QWidget* editor = caption->buddy();
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText,
                     editor && editor->hasFocus() ? olv.accent() : olv.textTertiary());
    caption->setPalette(palette);
}

QWidget* composerFieldRow(Olv& olv, const QString& label, QWidget* editor, QWidget* trailing,
                          QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 10, 0);
    layout->setSpacing(8);
    auto* caption = new QLabel(label, row);
    caption->setFont(fontOfSize(13));
    caption->setFixedWidth(kLabelWidth);
    caption->setProperty("composerCaption", true);
    // Runs before setBuddy, so a new row always starts with the tertiary colour.
    applyCaptionColor(olv, caption);
    caption->setBuddy(editor);
    // The filter is parented to the caption and is destroyed with it.
    editor->installEventFilter(new CaptionFocus(olv, caption, caption));
    // The row now owns the editor, and the trailing widget below.
    editor->setParent(row);
    editor->setFont(fontOfSize(13.5));
    layout->addWidget(caption);
    // With stretch 1 the editor takes all width left after the 64 px caption and any trailing
    // widget.
    layout->addWidget(editor, 1);
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing);
    }
    return row;
}

FromRow::FromRow(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setFixedHeight(kRowHeight);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("From"));
}

void FromRow::setAccount(const std::optional<AccountConfig>& account, bool choosable,
                         const QString& tooltip) {
    account_ = account;
    // A row with no account is never choosable, whatever the caller asks.
    choosable_ = choosable && account.has_value();
    // The tooltip shows only while the row can't be chosen.
    setToolTip(choosable_ ? QString() : tooltip);
    setFocusPolicy(choosable_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(choosable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(account_ ? QStringLiteral("From ") + account_->email
                               : QStringLiteral("From"));
    setAccessibleDescription(choosable_ ? QStringLiteral("Choose the sending account") : tooltip);
    update();
}

void FromRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The highlight is drawn only when choosable, and focus takes precedence over hover for its
    // colour.
    if (choosable_ && (hovered_ || hasFocus())) {
        paintSurface(p, QRectF(rect()).adjusted(6, 4, -6, -4), 9,
                     hasFocus() ? olv_.selection() : olv_.hover());
    }
    p.setFont(fontOfSize(13));
    p.setPen(olv_.textTertiary());
    p.drawText(QRectF(16, 0, kLabelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("From"));
    if (!account_) {
        return;
    }
    // 16 + 64 + 8 = 88, the same x at which field rows place their editors (left margin, caption
    // width, spacing).
    const qreal left = 16 + kLabelWidth + 8;
    const QRectF avatar(left, (height() - 22) / 2.0, 22, 22);
    // The callback repaints the row, but only while the row still exists.
    AvatarPainter::paint(p, avatar, accountLabel(*account_), account_->email,
                         accountColor(*account_), account_->avatarUrl,
                         [self = QPointer<QWidget>(this)] {
                             if (self) {
                                 self->update();
                             }
                         });
    p.setFont(fontOfSize(13.5));
    p.setPen(olv_.text());
    const qreal textLeft = avatar.right() + 8;
    // Keeps 40 px free at the right. For example, textLeft is 88 + 22 + 8 = 118, so a 500 px row
    // leaves 342 px for the address.
    const qreal textWidth = width() - textLeft - 40;
    const QString address =
        p.fontMetrics().elidedText(account_->email, Qt::ElideRight, int(textWidth));
    p.drawText(QRectF(textLeft, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, address);
    if (choosable_) {
        // The chevron follows the elided text's real width, not a fixed column.
        const qreal after = textLeft + p.fontMetrics().horizontalAdvance(address) + 6;
        paintIcon(p, IconKind::chevronDown, QRectF(after, (height() - 12) / 2.0, 12, 12),
                  olv_.textSecondary());
    }
}

void FromRow::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release, and only inside the row, lets a press that is dragged out do nothing.
    if (choosable_ && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        Q_EMIT menuRequested();
    }
}

void FromRow::keyPressEvent(QKeyEvent* event) {
    if (choosable_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                       event->key() == Qt::Key_Space || event->key() == Qt::Key_Down)) {
        Q_EMIT menuRequested();
        return;
    }
    // Other keys go to the base class, so Tab and the like keep working.
    QWidget::keyPressEvent(event);
}

void FromRow::focusInEvent(QFocusEvent* event) {
    // Focus changes the highlight, so the row is repainted.
    update();
    QWidget::focusInEvent(event);
}

void FromRow::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

} // namespace wrenlow::app

namespace wrenlow::app {

bool FromRow::event(QEvent* event) {
    // Repaints when trackHover reports a change to hovered_; the event still goes on to QWidget.
    if (trackHover(event, hovered_)) {
        update();
    }
    return QWidget::event(event);
}

} // namespace wrenlow::app
