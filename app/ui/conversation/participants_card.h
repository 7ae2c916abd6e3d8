#pragma once

#include "mail/mime/mail_address.h"

#include <QList>
#include <QWidget>

namespace wrenlow::app {

class Olv;
class SenderAvatar;

// The main other participant of a conversation: avatar (42), name, and the address with
// " · +N others" when more people take part.
class ParticipantsCard : public QWidget {
    Q_OBJECT

public:
    explicit ParticipantsCard(Olv& olv, QWidget* parent = nullptr);

    // `participants` of the thread; `ownAddress` is the account's (canonical comparison).
    void setParticipants(const QList<mail::MailAddress>& participants, const QString& ownAddress);

    const QString& name() const { return name_; }
    const QString& detail() const { return detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Olv& olv_;
    SenderAvatar* avatar_ = nullptr;
    QString name_;
    QString detail_;
};

} // namespace wrenlow::app
