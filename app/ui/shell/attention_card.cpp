#include "app/ui/shell/attention_card.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/link_button.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace wrenlow::app {

namespace {

constexpr int kPadding = 12;
constexpr int kBar = 3;
constexpr int kRadius = 10;
constexpr int kTitleHeight = 18;
constexpr int kLineHeight = 16;
constexpr int kRetryHeight = 22;
const QColor kRed = QColor::fromRgba(0xFFD92D20);

QFont titleFont() {
    return fontOfSize(12.5, QFont::DemiBold);
}
QFont errorFont() {
    return fontOfSize(12);
}

} // namespace

AttentionCard::AttentionCard(MailStore& store, const Olv& olv, QString accountId, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), accountId_(std::move(accountId)),
      retry_(new LinkButton(QStringLiteral("Retry"), olv, 12.5, this)) {
    setObjectName(QStringLiteral("attentionCard"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(retry_, &LinkButton::clicked, this, [this] {
        platform::spawn(store_.retryConnect(accountId_), QStringLiteral("reconnect"));
    });
    setTexts(nameFor(store, accountId_), store.connectionErrors().value(accountId_));
}

QString AttentionCard::nameFor(const MailStore& store, const QString& accountId) {
    const MailStore::AccountPtr account = store.accountById(accountId);
    if (!account) {
        return QStringLiteral("Account");
    }
    if (!account->displayName.trimmed().isEmpty()) {
        return account->displayName;
    }
    if (!account->email.trimmed().isEmpty()) {
        return account->email;
    }
    return QStringLiteral("Account");
}

QString AttentionCard::titleFor(const QString& name) {
    return name + QStringLiteral(" can\u2019t connect");
}

void AttentionCard::setTexts(const QString& name, const QString& error) {
    const QString title = titleFor(name);
    if (title == title_ && error == error_) {
        return;
    }
    title_ = title;
    error_ = error;
    setAccessibleName(title_);
    setAccessibleDescription(error_);
    retry_->setAccessibleDescription(title_);
    updateGeometry();
    update();
}

QStringList AttentionCard::errorLines(int width) const {
    // At most two lines; the second ends with an ellipsis when the text goes on.
    QStringList lines;
    const int textWidth = std::max(20, width - 2 * kPadding - kBar);
    QTextLayout layout(error_, errorFont());
    layout.beginLayout();
    int consumed = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(textWidth);
        const QString part = error_.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        lines.append(part.trimmed());
    }
    layout.endLayout();
    if (lines.size() == 2 && consumed < error_.size()) {
        const QFontMetrics metrics(errorFont());
        lines[1] = metrics.elidedText(lines[1] + QStringLiteral(" ") + error_.mid(consumed),
                                      Qt::ElideRight, textWidth);
    }
    return lines;
}

int AttentionCard::heightForWidth(int width) const {
    const int lines = int(errorLines(width).size());
    return kPadding + kTitleHeight + lines * kLineHeight + 4 + kRetryHeight + kPadding - 4;
}

QSize AttentionCard::sizeHint() const {
    return {240, heightForWidth(240)};
}

void AttentionCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize hint = retry_->sizeHint();
    retry_->setGeometry(kBar + kPadding - 4, height() - kPadding + 4 - kRetryHeight, hint.width(),
                        kRetryHeight);
}

void AttentionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintSurface(p, card, kRadius, olv_.controlSurface(), olv_.shadowCard(), olv_.hairline());
    // The red bar along the leading edge, inside the rounded corners.
    QPainterPath clip;
    clip.addRoundedRect(card, kRadius, kRadius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(QRectF(card.left(), card.top(), kBar, card.height()), kRed);
    p.restore();

    const int left = kBar + kPadding;
    const int width = this->width() - left - kPadding;
    p.setFont(titleFont());
    p.setPen(olv_.text());
    const QFontMetrics titleMetrics(titleFont());
    p.drawText(QRect(left, kPadding, width, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title_, Qt::ElideRight, width));
    p.setFont(errorFont());
    p.setPen(olv_.textSecondary());
    int y = kPadding + kTitleHeight;
    for (const QString& line : errorLines(this->width())) {
        p.drawText(QRect(left, y, width, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += kLineHeight;
    }
}

} // namespace wrenlow::app
