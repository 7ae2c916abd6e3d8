#include "app/services/mail_delivery/fragment_safe_smtp_client.h"

namespace wrenlow::app {

FragmentSafeSmtpClient::FragmentSafeSmtpClient(QObject* parent) : SmtpClient(parent) {}

QCoro::Task<mail::smtp::SmtpReply> FragmentSafeSmtpClient::ehlo() {
    // The client may be deleted while suspended, so the flag is only written after the await when
    // the QPointer still holds it.
    QPointer<FragmentSafeSmtpClient> self(this);
    ehloOutstanding_ = true;
    try {
        mail::smtp::SmtpReply reply = co_await SmtpClient::ehlo();
        if (self) {
            ehloOutstanding_ = false;
        }
        co_return reply;
    } catch (...) {
        if (self) {
            ehloOutstanding_ = false;
        }
        throw;
    }
}

void FragmentSafeSmtpClient::processLines(const QByteArrayList& lines) {
    for (const QByteArrayList& reply : coalescer_.add(lines)) {
        // For example, a lone "250 mail.example.org" while EHLO is pending is delivered as two
        // identical lines. A multi-line "250-" reply passes unchanged.
        if (ehloOutstanding_ && reply.size() == 1 && reply.first().startsWith("250 ")) {
            deliverReply(QByteArrayList{reply.first(), reply.first()});
        } else {
            deliverReply(reply);
        }
    }
}

void FragmentSafeSmtpClient::connectionProblem() {
    // Clears any partial reply, so fragments from a failed connection can never join the lines of
    // a later one.
    coalescer_.clear();
    SmtpClient::connectionProblem();
}

} // namespace wrenlow::app
