/*
 * Shows one participant of a conversation as an avatar beside a name line and an address line,
 * painted by hand. setParticipants picks that participant, stores the two strings and repaints
 * only when they change; paintEvent draws them elided to the card's width.
 */
#include "app/ui/conversation/participants_card.h"

#include "app/models/thread/mailbox_address.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/sender_avatar.h"

#include <QPainter>

namespace wrenlow::app {

ParticipantsCard::ParticipantsCard(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("participantsCard"));
    setFixedHeight(66);
    avatar_ = new SenderAvatar(QString(), std::nullopt, 42, std::nullopt, std::nullopt, this);
    avatar_->move(18, 12);
    avatar_->hide();
}

void ParticipantsCard::setParticipants(const QList<mail::MailAddress>& participants,
                                       const QString& ownAddress) {
    // Both sides are compared in canonical form, so differences that canonicalMailboxAddress
    // removes do not keep the account's own address among the others.
    const QString own = canonicalMailboxAddress(ownAddress);
    QList<mail::MailAddress> others;
    for (const mail::MailAddress& p : participants) {
        if (canonicalMailboxAddress(p.email) != own) {
            others.append(p);
        }
    }
    QString name;
    QString detail;
    if (!participants.isEmpty()) {
        // When everyone is the account itself, the first participant is shown rather than nothing.
        const mail::MailAddress& primary = others.isEmpty() ? participants.first() : others.first();
        const QString trimmed = primary.name.trimmed();
        name = trimmed.isEmpty() ? primary.email : trimmed;
        detail = primary.email;
        // The count excludes the shown person; for example, three others give " · +2 others" and
        // two give " · +1 other".
        if (others.size() >= 2) {
            const qsizetype more = others.size() - 1;
            detail += QStringLiteral(" · +") + QString::number(more) +
                      (more == 1 ? QStringLiteral(" other") : QStringLiteral(" others"));
        }
        avatar_->setPerson(name, primary.email);
    }
    // An empty list hides the avatar and leaves name empty, so paintEvent draws nothing.
    avatar_->setVisible(!participants.isEmpty());
    // Repaint and the accessible name change only when the text differs.
    if (name != name_ || detail != detail_) {
        name_ = name;
        detail_ = detail;
        setAccessibleName(name.isEmpty() ? QString() : name + QStringLiteral(", ") + detail);
        update();
    }
}

void ParticipantsCard::paintEvent(QPaintEvent*) {
    if (name_.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The text starts after the avatar: its x of 18, plus its width of 42, plus a 12 px gap, which
    // gives 72.
    const int left = 18 + 42 + 12;
    const int width = std::max(10, this->width() - left - 16);
    QFont nameFont = font();
    nameFont.setPixelSize(14);
    nameFont.setWeight(QFont::DemiBold);
    QFont detailFont = font();
    detailFont.setPixelSize(12);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics detailMetrics(detailFont);
    // The two lines are centred as a pair on y = 33, half of the fixed 66 px height.
    const int top = 33 - (nameMetrics.height() + detailMetrics.height()) / 2;
    p.setFont(nameFont);
    p.setPen(olv_.text());
    p.drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(name_, Qt::ElideRight, width));
    p.setFont(detailFont);
    p.setPen(olv_.textSecondary());
    p.drawText(QRect(left, top + nameMetrics.height(), width, detailMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               detailMetrics.elidedText(detail_, Qt::ElideRight, width));
}

} // namespace wrenlow::app
