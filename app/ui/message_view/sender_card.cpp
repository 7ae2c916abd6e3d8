/*
 * Paints the sender card by hand: a 42 px avatar child at the left, the name elided to leave room
 * for the right-aligned time, and wrapped address lines below. setMessage builds both the
 * collapsed "to" text and the expanded From/To/Cc text once. A click, Return, Enter or Space swaps
 * between them through setExpanded, which asks the layout for a new height. heightForWidth and
 * paintEvent both get their lines from addressLines with the same width, so the reserved height
 * and the painted lines stay in step.
 */
#include "app/ui/message_view/sender_card.h"

#include "app/models/thread/mailbox_address.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/time_format.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace wrenlow::app {

namespace {

// Start of the text column: a 16 px margin, the 42 px avatar, then a 12 px gap, which makes 70.
constexpr int kLeft = 16 + 42 + 12;
constexpr int kTop = 12;

QFont nameFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont smallFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(12);
    return f;
}

// Lines of `text` wrapped at `width`, at most `maxLines`, the last one elided when more follow.
QStringList wrap(const QString& text, const QFont& font, int width, int maxLines) {
    // Each newline-separated paragraph gets its own layout, and both loops stop as soon as
    // maxLines lines are collected.
    QStringList out;
    const QFontMetrics metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size() && out.size() < maxLines; ++p) {
        const QString& paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaking anywhere when there is no word boundary keeps a long address without spaces
        // inside the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (out.size() < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(width);
            out.append(paragraph.mid(line.textStart(), line.textLength()));
            // Only the line that reaches the cap is checked: if text remains in this paragraph or
            // a later paragraph exists, that line becomes the rest of the paragraph plus " …",
            // elided at the right to the width.
            if (out.size() == maxLines) {
                const bool more = line.textStart() + line.textLength() < paragraph.size() ||
                                  p + 1 < paragraphs.size();
                if (more) {
                    out.last() =
                        metrics.elidedText(paragraph.mid(line.textStart()) + QStringLiteral(" …"),
                                           Qt::ElideRight, width);
                }
            }
        }
        layout.endLayout();
        // An empty paragraph also adds a blank entry while there is room, so it still takes a line
        // of height.
        if (paragraph.isEmpty() && out.size() < maxLines) {
            out.append(QString());
        }
    }
    return out;
}

} // namespace

// Only the name is trimmed. For example, name " Ann " with email a@x gives "Ann" <a@x>. An empty
// email returns just the trimmed name, which can itself be empty.
QString formatAddress(const mail::MailAddress& address) {
    const QString name = address.name.trimmed();
    if (address.email.isEmpty()) {
        return name;
    }
    if (name.isEmpty()) {
        return QLatin1Char('<') + address.email + QLatin1Char('>');
    }
    return QLatin1Char('"') + name + QStringLiteral("\" <") + address.email + QLatin1Char('>');
}

// Keeps input order. An empty list gives an empty string, so the collapsed text is then just "to
// ".
QString formatAddresses(const QList<mail::MailAddress>& addresses) {
    QStringList parts;
    for (const mail::MailAddress& a : addresses) {
        parts.append(formatAddress(a));
    }
    return parts.join(QStringLiteral(", "));
}

SenderCard::SenderCard(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("senderCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The avatar starts with no person until setMessage fills it in, and it sits at the same 16 px
    // margin that kLeft counts from.
    avatar_ = new SenderAvatar(QString(), std::nullopt, 42, std::nullopt, std::nullopt, this);
    avatar_->move(16, kTop);
}

void SenderCard::setMessage(const mail::MimeMessage& message) {
    name_ = fromDisplay(message);
    time_ = fullTime(message.date());
    // The first From address supplies the avatar's email. With no From the avatar gets none.
    const QList<mail::MailAddress> from = message.from();
    avatar_->setPerson(name_,
                       from.isEmpty() ? std::nullopt : std::optional<QString>(from.first().email));
    collapsed_ = QStringLiteral("to ") + formatAddresses(message.to());
    expandedText_ = QStringLiteral("From: ") + formatAddresses(from) + QStringLiteral("\nTo: ") +
                    formatAddresses(message.to());
    const QList<mail::MailAddress> cc = message.cc();
    if (!cc.isEmpty()) {
        expandedText_ += QStringLiteral("\nCc: ") + formatAddresses(cc);
    }
    setAccessibleName(name_ + QStringLiteral(", ") + time_);
    setAccessibleDescription(addressText());
    updateGeometry();
    update();
}

void SenderCard::setExpanded(bool expanded) {
    if (expanded_ != expanded) {
        expanded_ = expanded;
        setAccessibleDescription(addressText());
        updateGeometry();
        update();
    }
}

QString SenderCard::addressText() const {
    return expanded_ ? expandedText_ : collapsed_;
}

// Kept at 40 or more so wrapping still works on a tiny card. At width 480 it is 480 - 70 - 16 =
// 394.
int SenderCard::textWidth(int width) const {
    return std::max(40, width - kLeft - 16);
}

QStringList SenderCard::addressLines(int width) const {
    // Collapsed text is capped at 2 lines and expanded text at 16.
    return wrap(addressText(), smallFont(font()), textWidth(width), expanded_ ? 16 : 2);
}

// Name row, a 2 px gap, then one line spacing per address line, but never less than the avatar
// block (12 + 42 = 54), plus a 12 px bottom margin. With a name height of 18, a spacing of 16 and
// two lines: 12 + 18 + 2 + 32 = 64, so the result is 76.
int SenderCard::heightForWidth(int width) const {
    const int nameHeight = QFontMetrics(nameFont(font())).height();
    const int lineHeight = QFontMetrics(smallFont(font())).lineSpacing();
    const int text = nameHeight + 2 + int(addressLines(width).size()) * lineHeight;
    return std::max(kTop + 42, kTop + text) + 12;
}

QSize SenderCard::sizeHint() const {
    // Before the card has a width, 480 is assumed so the hint still has a height.
    return QSize(480, heightForWidth(width() > 0 ? width() : 480));
}

void SenderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont nameF = nameFont(font());
    const QFont small = smallFont(font());
    const QFontMetrics nameMetrics(nameF);
    const QFontMetrics smallMetrics(small);
    const int width = textWidth(this->width());
    const int timeWidth = smallMetrics.horizontalAdvance(time_);
    p.setFont(nameF);
    p.setPen(olv_.text());
    // The name box is the text width minus the time's width and a 12 px gap, never under 10 px.
    p.drawText(QRect(kLeft, kTop, std::max(10, width - timeWidth - 12), nameMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(name_, Qt::ElideRight, std::max(10, width - timeWidth - 12)));
    p.setFont(small);
    p.setPen(olv_.textTertiary());
    // The time uses the name row's full text width, right aligned, so it ends where the address
    // lines end.
    p.drawText(QRect(kLeft, kTop, width, nameMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
               time_);
    p.setPen(olv_.textSecondary());
    int y = kTop + nameMetrics.height() + 2;
    // Same width input as heightForWidth, so the painted lines match the height that was reserved.
    for (const QString& line : addressLines(this->width())) {
        p.drawText(QRect(kLeft, y, width, smallMetrics.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        y += smallMetrics.lineSpacing();
    }
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(olv_.accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
    }
}

// Toggles on a left-button release anywhere in the card.
void SenderCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setExpanded(!expanded_);
    }
}

void SenderCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        setExpanded(!expanded_);
        return;
    }
    // Other keys go to the base class, which leaves them for the parent.
    QWidget::keyPressEvent(event);
}

} // namespace wrenlow::app
