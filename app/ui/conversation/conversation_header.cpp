/*
 * A fixed 52-pixel toolbar showing a conversation's title and counts plus two groups of action
 * buttons, with an optional Back button first. Every button sends its Action to the one callback
 * given at construction. setContent stores the title and counts and swaps the Flag and Unflag
 * buttons. paintEvent draws the two text lines into the geometry textArea_ has at paint time, so
 * elision follows the current width. conversationCounts builds the counts line.
 */
#include "app/ui/conversation/conversation_header.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/toolbar_button.h"
#include "app/ui/widgets/toolbar_button_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Adds "s" unless n is exactly 1, so 0 gives "0 messages" and 1 gives "1 message".
QString counted(int n, const char* noun) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(noun) +
           (n == 1 ? QString() : QStringLiteral("s"));
}

// Opaque orange, used for the Unflag icon.
const QColor kFlagOrange = QColor::fromRgba(0xFFF08C00);

} // namespace

QString conversationCounts(int messages, int participants, int subjects) {
    // For (3, 2, 1) the result is "3 messages · 2 participants"; with 2 subjects " · 2 subjects"
    // is appended. Subjects need no singular form because they appear only from two.
    QString text =
        counted(messages, "message") + QStringLiteral(" · ") + counted(participants, "participant");
    if (subjects >= 2) {
        text += QStringLiteral(" · ") + QString::number(subjects) + QStringLiteral(" subjects");
    }
    return text;
}

ConversationHeader::ConversationHeader(Olv& olv, bool compact, std::function<void(Action)> onAction,
                                       QWidget* parent)
    : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("conversationHeader"));
    setFixedHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(8);
    // Turns an Action into the no-argument callback a ToolbarButton takes; each callback holds its
    // own copy of onAction.
    const auto run = [onAction](Action action) {
        return [onAction, action] {
            onAction(action);
        };
    };
    if (compact) {
        row->addWidget(
            new ToolbarButton(IconKind::back, QStringLiteral("Back"), run(Action::back), this));
    }
    // The title and counts are painted into this space, elided to fit.
    textArea_ = new QWidget(this);
    // The area only reserves space and gets the row's stretch; it lets mouse events through to the
    // header underneath.
    textArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
    textArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(textArea_, 1);

    flag_ = new ToolbarButton(IconKind::flag, QStringLiteral("Flag"), run(Action::flag), this);
    // Flag and Unflag both send Action::flag; setContent keeps exactly one of them visible, and
    // Unflag starts hidden.
    unflag_ =
        new ToolbarButton(IconKind::flagFilled, QStringLiteral("Unflag"), run(Action::flag), this);
    unflag_->setIconColor(kFlagOrange);
    unflag_->hide();
    auto* manage = new ToolbarButtonGroup(
        {flag_, unflag_,
         new ToolbarButton(IconKind::archive, QStringLiteral("Archive"), run(Action::archive),
                           this),
         new ToolbarButton(IconKind::trash, QStringLiteral("Delete"), run(Action::remove), this)},
        this);
    auto* respond = new ToolbarButtonGroup(
        {new ToolbarButton(IconKind::reply, QStringLiteral("Reply"), run(Action::reply), this),
         new ToolbarButton(IconKind::replyAll, QStringLiteral("Reply all"), run(Action::replyAll),
                           this),
         new ToolbarButton(IconKind::forward, QStringLiteral("Forward"), run(Action::forward),
                           this)},
        this);
    row->addWidget(manage);
    row->addWidget(respond);
}

void ConversationHeader::setContent(const QString& title, const QString& counts, bool flagged) {
    // Tooltip, accessible name and repaint are updated only when the text changed; the flag
    // buttons are set on every call.
    if (title_ != title || counts_ != counts) {
        title_ = title;
        counts_ = counts;
        setToolTip(title);
        setAccessibleName(title + QStringLiteral(", ") + counts);
        update();
    }
    flag_->setVisible(!flagged);
    unflag_->setVisible(flagged);
}

void ConversationHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect area = textArea_->geometry();
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    QFont countsFont = font();
    countsFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics countsMetrics(countsFont);
    const int total = titleMetrics.height() + countsMetrics.height();
    // The two lines are centred as one block: with an area 52 high and lines totalling 36, the
    // title starts 8 below the area's top.
    const int top = area.top() + (area.height() - total) / 2;
    p.setFont(titleFont);
    p.setPen(olv_.text());
    p.drawText(QRect(area.left(), top, area.width(), titleMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(title_, Qt::ElideRight, area.width()));
    p.setFont(countsFont);
    p.setPen(olv_.textSecondary());
    p.drawText(
        QRect(area.left(), top + titleMetrics.height(), area.width(), countsMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        countsMetrics.elidedText(counts_, Qt::ElideRight, area.width()));
}

} // namespace wrenlow::app
