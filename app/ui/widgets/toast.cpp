/*
 * Builds, places, times and removes the floating toast card. The constructor picks the duration
 * and width from the options, checking error first, then action, then plain. It then wraps the
 * message, adds the optional action button and the shadow, places the card, and starts the fade-in
 * and the timer. The timer, an action click or a replacing toast lead to dismiss, which fades the
 * card out and then deletes it. An event filter on the host re-places the card on every host
 * resize, which may also narrow it.
 */
#include "app/ui/widgets/toast.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/drop_shadow_widget.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/toast_widget.h"
#include "app/ui/widgets/window_context.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>

namespace wrenlow::app {

namespace {

constexpr int kPaddingH = 16;
constexpr int kPaddingV = 12;
constexpr int kIconSize = 18;
constexpr int kIconGap = 10;
constexpr int kFadeMs = 160;
const QColor kErrorRed = QColor::fromRgba(0xFFD92D20);
const QColor kCheckGreen = QColor::fromRgba(0xFF12A150);

QFont messageFont() {
    return fontOfSize(13);
}

// The message broken into at most `maxLines` lines of `width`, the last one cut with an ellipsis.
QStringList wrapLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // With maxLines 2, the first line is stored trimmed. On the second line, all remaining
        // text is collapsed into one line and cut with an ellipsis at `width`, so nothing past two
        // lines survives. A message that fits in one line ends the loop when createLine returns an
        // invalid line.
        if (lines.size() + 1 == maxLines) {
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

ToastWidget::ToastWidget(QWidget* host, QString message, ToastOptions options)
    : QWidget(host), message_(std::move(message)), options_(std::move(options)) {
    // The button depends on the label alone, so onAction without a label shows no button and is
    // never run.
    const bool hasAction = !options_.actionLabel.isEmpty();
    // Error takes precedence, so an error toast with an action still gets 3.5 s and 420 wide.
    if (options_.error) {
        durationMs_ = errorMs;
        cardWidth_ = errorWidth;
    } else if (hasAction) {
        durationMs_ = actionMs;
        cardWidth_ = actionWidth;
    } else {
        durationMs_ = plainMs;
        cardWidth_ = plainWidth;
    }
    // An explicit icon replaces the default: the error icon for errors, the check circle
    // otherwise.
    icon_ = options_.icon.value_or(options_.error ? IconKind::error : IconKind::checkCircle);

    setObjectName(QStringLiteral("toast"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleRole(this, QAccessible::Notification);
    setAccessibleName(message_);

    if (hasAction) {
        const Olv& olv = olvOf(host);
        action_ = new QPushButton(options_.actionLabel, this);
        action_->setObjectName(QStringLiteral("toastAction"));
        action_->setFlat(true);
        action_->setProperty("wrenlowRole", QStringLiteral("textButton"));
        action_->setCursor(Qt::PointingHandCursor);
        action_->setFocusPolicy(Qt::TabFocus);
        action_->setAccessibleName(options_.actionLabel);
        // Its own look, so the toast reads the same in any window.
        action_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                           " border-radius: 14px; padding: 6px 12px; font-weight: 600; }"
                           " QPushButton:hover { background: %2; }"
                           " QPushButton:focus { background: %3; }")
                .arg(olv.accent().name(QColor::HexArgb), olv.hover().name(QColor::HexArgb),
                     olv.selection().name(QColor::HexArgb)));
        action_->setFont(fontOfSize(13, QFont::DemiBold));
        connect(action_, &QPushButton::clicked, this, [this] {
            // The callback is copied before dismiss, so it no longer depends on this toast, which
            // dismiss schedules for deletion.
            const auto run = options_.onAction;
            dismiss();
            if (run) {
                run();
            }
        });
    }

    // This must run before place, which reads cardHeight_ from it.
    layoutContent();
    shadow_ = new DropShadowWidget(this, radius, [this] { return olvOf(this).shadowPopup(); });
    host->installEventFilter(this);
    place();

    timer_.setSingleShot(true);
    timer_.setInterval(durationMs_);
    connect(&timer_, &QTimer::timeout, this, [this] { dismiss(); });

    fade_.setDuration(motionMs(kFadeMs));
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toReal();
        shadow_->setOpacity(opacity_);
        update();
    });
    // Only a fade-out deletes the widget; the end of the fade-in does nothing here.
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (dismissing_) {
            deleteLater();
        }
    });
    // Without motion the card starts fully opaque and no fade-in runs.
    opacity_ = motionEnabled() ? 0 : 1;
    shadow_->setOpacity(opacity_);
    show();
    raise();
    if (motionEnabled()) {
        fade_.setStartValue(0.0);
        fade_.setEndValue(1.0);
        fade_.start();
    }
    timer_.start();
    announce(this);
}

void ToastWidget::dismiss(bool immediately) {
    // A second dismiss is ignored unless it is immediate, which cuts a running fade-out short.
    if (dismissing_) {
        if (immediately) {
            fade_.stop();
            hide();
            deleteLater();
        }
        return;
    }
    dismissing_ = true;
    timer_.stop();
    if (immediately || !motionEnabled()) {
        fade_.stop();
        hide();
        deleteLater();
        return;
    }
    // While it fades out, clicks pass through to the window underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fade_.stop();
    // The fade-out starts from the current opacity, so dismissing during the fade-in does not jump
    // to full opacity.
    fade_.setStartValue(opacity_);
    fade_.setEndValue(0.0);
    fade_.start();
}

void ToastWidget::layoutContent() {
    const QFont font = messageFont();
    const QFontMetricsF metrics(font);
    int actionWidth = 0;
    if (action_) {
        action_->adjustSize();
        actionWidth = action_->sizeHint().width();
    }
    const qreal textLeft = kPaddingH + kIconSize + kIconGap;
    // Example: a plain toast has textLeft 16 + 18 + 10 = 44, so the text gets 250 − 44 − 16 = 190.
    // With an action, the text ends 6 pixels before the button instead of at the padding.
    const qreal textWidth = cardWidth_ - textLeft - (action_ ? actionWidth + 6 : kPaddingH);
    lines_ = wrapLines(message_, font, std::max<qreal>(20, textWidth), 2);
    const int textHeight = int(std::ceil(metrics.lineSpacing() * lines_.size()));
    // The card is never shorter than 44, so a line spacing under 20 still gives a 44-high card.
    cardHeight_ = std::max(44, textHeight + 2 * kPaddingV);
    if (action_) {
        const int h = action_->sizeHint().height();
        // The button is right-aligned 6 pixels from the card's edge and centred vertically.
        action_->setGeometry(cardWidth_ - 6 - actionWidth, (cardHeight_ - h) / 2, actionWidth, h);
    }
}

QRectF ToastWidget::cardRect() const {
    return QRectF(0, 0, cardWidth_, cardHeight_);
}

void ToastWidget::place() {
    QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    // Never wider than the window allows.
    const int width = std::min(cardWidth_, std::max(120, host->width() - 24));
    if (width != cardWidth_) {
        cardWidth_ = width;
        layoutContent();
    }
    // The card is centred horizontally, bottomMargin above the host's bottom edge.
    setGeometry((host->width() - cardWidth_) / 2, host->height() - bottomMargin - cardHeight_,
                cardWidth_, cardHeight_);
}

bool ToastWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ToastWidget::enterEvent(QEnterEvent* event) {
    // Held while the pointer rests on it, so its action can be reached.
    if (!dismissing_) {
        timer_.stop();
    }
    QWidget::enterEvent(event);
}

void ToastWidget::leaveEvent(QEvent* event) {
    if (!dismissing_) {
        timer_.start();
    }
    QWidget::leaveEvent(event);
}

void ToastWidget::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setOpacity(opacity_);
    const QRectF card = cardRect();
    // The radius is capped at half the height, so the card always gets round ends.
    const qreal r = std::min(radius, card.height() / 2);
    paintSurface(painter, card, r, olv.cardHi(), {}, olv.modalHairline());

    // A custom icon is drawn in the secondary text colour, even on an error toast.
    const QColor iconColor = options_.icon    ? olv.textSecondary()
                             : options_.error ? kErrorRed
                                              : kCheckGreen;
    const QFont font = messageFont();
    const QFontMetricsF metrics(font);
    // The text block is centred vertically, and the icon is aligned to the middle of the first
    // line.
    const qreal textTop = card.top() + (card.height() - metrics.lineSpacing() * lines_.size()) / 2;
    const qreal firstLineMiddle = textTop + metrics.lineSpacing() / 2;
    paintIcon(
        painter, icon_,
        QRectF(card.left() + kPaddingH, firstLineMiddle - kIconSize / 2.0, kIconSize, kIconSize),
        iconColor);
    painter.setFont(font);
    painter.setPen(olv.text());
    const qreal textLeft = card.left() + kPaddingH + kIconSize + kIconGap;
    for (int i = 0; i < lines_.size(); ++i) {
        // Each line's baseline is its top plus the font's ascent.
        painter.drawText(QPointF(textLeft, textTop + i * metrics.lineSpacing() + metrics.ascent()),
                         lines_[i]);
    }
}

void showToast(QWidget* context, const QString& message, ToastOptions options) {
    QWidget* host = overlayHost(context);
    if (!host) {
        return;
    }
    // One at a time: the new toast replaces the one showing at once.
    const auto toasts = host->findChildren<ToastWidget*>(Qt::FindDirectChildrenOnly);
    for (ToastWidget* old : toasts) {
        old->dismiss(true);
    }
    new ToastWidget(host, message, std::move(options));
}

QWidget* currentToast(QWidget* context) {
    QWidget* host = overlayHost(context);
    if (!host) {
        return nullptr;
    }
    const auto toasts = host->findChildren<ToastWidget*>(Qt::FindDirectChildrenOnly);
    // The search runs from the end of the child list, so the most recently added toast that is not
    // dismissing is returned.
    for (auto it = toasts.rbegin(); it != toasts.rend(); ++it) {
        if (!(*it)->isDismissing()) {
            return *it;
        }
    }
    return nullptr;
}

} // namespace wrenlow::app
