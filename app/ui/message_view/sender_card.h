#pragma once

#include "mail/mime/mail_address.h"
#include "mail/mime/mime_message.h"

#include <QWidget>

namespace wrenlow::app {

class Olv;
class SenderAvatar;

// The sender of the shown message: avatar (42), name and the full time at the right; below,
// "to ..." on at most two lines, or, after a click, "From: ... / To: ... / Cc: ..." on at most
// sixteen lines.
class SenderCard : public QWidget {
    Q_OBJECT

public:
    SenderCard(Olv& olv, QWidget* parent = nullptr);

    void setMessage(const mail::MimeMessage& message);
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    // The address lines as shown (collapsed or expanded).
    QString addressText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(120, sizeHint().height()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList addressLines(int width) const;
    int textWidth(int width) const;

    Olv& olv_;
    SenderAvatar* avatar_ = nullptr;
    QString name_;
    QString time_;
    QString collapsed_;
    QString expandedText_;
    bool expanded_ = false;
};

// An address as the message view writes it: "Name" <address>, <address> without a name, the
// bare address when there is nothing else.
QString formatAddress(const mail::MailAddress& address);
QString formatAddresses(const QList<mail::MailAddress>& addresses);

} // namespace wrenlow::app
