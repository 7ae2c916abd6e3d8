#pragma once

#include "app/services/mail_delivery/smtp_multiline_response_coalescer.h"
#include "mail/smtp/smtp_client.h"

namespace wrenlow::app {

// The library's SMTP client with its own joining of multi-line replies, for password accounts
// whose servers (or the middleboxes in front of them) split replies across reads. A one-line
// "250 " answer to EHLO is handed on as two identical lines, so the library reads it as the
// multi-line EHLO form it expects; the same line after any other command passes unchanged.
class FragmentSafeSmtpClient : public mail::smtp::SmtpClient {
    Q_OBJECT
public:
    explicit FragmentSafeSmtpClient(QObject* parent = nullptr);

    QCoro::Task<mail::smtp::SmtpReply> ehlo() override;

    bool ehloOutstanding() const { return ehloOutstanding_; }

protected:
    void processLines(const QByteArrayList& lines) override;
    void connectionProblem() override;

private:
    SmtpMultilineResponseCoalescer coalescer_;
    bool ehloOutstanding_ = false;
};

} // namespace wrenlow::app
