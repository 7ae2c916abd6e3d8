/*
 * Shows one centred card for an installation with no accounts. place positions the children from
 * cardRect, and paintEvent paints the surface from the same rect, so the widgets and the drawn
 * card stay aligned after every resize. The first button opens the add-account sheet, and the
 * second starts the store's demo-account task. Colours and the focus style sheet are applied once
 * and again through followLook whenever the tokens change.
 */
#include "app/ui/shell/welcome_screen.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace wrenlow::app {

namespace {

constexpr int kPadding = 36;
constexpr int kIconSize = 64;
constexpr int kTitleGap = 20; // icon to title
constexpr int kTitleHeight = 36;
constexpr int kLineHeight = 22;
constexpr int kButtonsGap = 26; // line to the first button
constexpr int kButtonHeight = 40;
constexpr int kButtonSpacing = 8;

// The card's mail icon: the accent in a rounded tile with the envelope in white.
class MailIconTile : public QWidget {
public:
    MailIconTile(const Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
        setFixedSize(kIconSize, kIconSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tile is a vertical gradient from an 18% lighter accent at the top to the plain
        // accent at the bottom. The envelope is inset 16px on each side, which leaves 32px of the
        // 64px tile.
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, olv_.accent().lighter(118));
        fill.setColorAt(1, olv_.accent());
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), 16, 16);
        paintIcon(p, IconKind::mail, QRectF(rect()).adjusted(16, 16, -16, -16), Qt::white);
    }

private:
    const Olv& olv_;
};

} // namespace

WelcomeScreen::WelcomeScreen(MailStore& store, const Olv& olv, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), icon_(new MailIconTile(olv, this)),
      title_(new QLabel(QStringLiteral("Wrenlow"), this)),
      line_(new QLabel(QStringLiteral("Conversations, not clutter."), this)),
      addAccount_(new QPushButton(QStringLiteral("Add your first account"), this)),
      demo_(new QPushButton(QStringLiteral("Or explore with the demo mailbox"), this)) {
    setObjectName(QStringLiteral("welcomeScreen"));
    setAccessibleName(QStringLiteral("Wrenlow"));
    for (QLabel* label : {title_, line_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setAccessibleName(label->text());
    }
    title_->setFont(fontOfSize(26, QFont::Bold));
    line_->setFont(fontOfSize(14));
    shell_style::followLook(this, olv, [this] {
        setStyleSheet(shell_style::focusRules(olv_));
        shell_style::setPaletteColor(title_, QPalette::WindowText, olv_.text());
        shell_style::setPaletteColor(line_, QPalette::WindowText, olv_.textSecondary());
    });
    addAccount_->setAccessibleName(addAccount_->text());
    addAccount_->setCursor(Qt::PointingHandCursor);
    addAccount_->setFocusPolicy(Qt::StrongFocus);
    demo_->setFlat(true);
    // This dynamic property matches the textButton selector in focusRules, so the demo button gets
    // the accent focus ring and the smaller padding.
    demo_->setProperty("wrenlowRole", QStringLiteral("textButton"));
    demo_->setAccessibleName(demo_->text());
    demo_->setCursor(Qt::PointingHandCursor);
    demo_->setFocusPolicy(Qt::StrongFocus);
    connect(addAccount_, &QPushButton::clicked, this, [this] { openAddAccount(this); });
    connect(demo_, &QPushButton::clicked, this,
            [this] { platform::spawn(store_.addDemoAccount(), QStringLiteral("demo account")); });
    place();
}

QRect WelcomeScreen::cardRect() const {
    // The height is fixed: 36+64+20+36+22+26+2×40+8+36 = 328. The width is 380, but it shrinks to
    // keep 16px on each side down to a 240px floor; at a width of 300 it is 268. A window shorter
    // than the card pins the card 16px from the top instead of centring it.
    const int height = kPadding + kIconSize + kTitleGap + kTitleHeight + kLineHeight + kButtonsGap +
                       2 * kButtonHeight + kButtonSpacing + kPadding;
    const int width = std::min(cardWidth, std::max(240, this->width() - 32));
    return {(this->width() - width) / 2, std::max(16, (this->height() - height) / 2), width,
            height};
}

void WelcomeScreen::place() {
    const QRect card = cardRect();
    icon_->move(card.center().x() - kIconSize / 2, card.top() + kPadding);
    int y = card.top() + kPadding + kIconSize + kTitleGap;
    title_->setGeometry(card.left(), y, card.width(), kTitleHeight);
    y += kTitleHeight;
    line_->setGeometry(card.left(), y, card.width(), kLineHeight);
    y += kLineHeight + kButtonsGap;
    // Both buttons fill the card less the padding on each side: 380 − 72 = 308px at full width.
    const int buttonWidth = card.width() - 2 * kPadding;
    addAccount_->setGeometry(card.left() + kPadding, y, buttonWidth, kButtonHeight);
    y += kButtonHeight + kButtonSpacing;
    demo_->setGeometry(card.left() + kPadding, y, buttonWidth, kButtonHeight);
}

void WelcomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void WelcomeScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect();
    // The card is painted with corner radius 20, the modal shadow and the modal hairline, on the
    // same rect that place uses for the children.
    paintSurface(p, card, 20, olv_.cardHi(), olv_.shadowModal(), olv_.modalHairline());
}

} // namespace wrenlow::app
