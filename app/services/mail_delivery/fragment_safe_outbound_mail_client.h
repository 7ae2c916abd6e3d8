#pragma once

#include "app/services/mail_delivery/fragment_safe_smtp_client.h"
#include "app/services/mail_delivery/outbound_mail_client.h"

namespace wrenlow::app {

// The outbound client of password accounts: its SMTP connection is a FragmentSafeSmtpClient,
// so multi-line replies split across reads reach the library whole.
class FragmentSafeOutboundMailClient : public OutboundMailClient {
    Q_OBJECT
public:
    explicit FragmentSafeOutboundMailClient(OutboundSettings settings, QObject* parent = nullptr);

    QCoro::Task<> send(mail::MessagePtr message, mail::MailAddress from) override;
    mail::smtp::SmtpClient* transport() const override { return smtp_; }
    FragmentSafeSmtpClient* fragmentSafeTransport() const { return smtp_; }

private:
    FragmentSafeSmtpClient* smtp_;
};

} // namespace wrenlow::app
