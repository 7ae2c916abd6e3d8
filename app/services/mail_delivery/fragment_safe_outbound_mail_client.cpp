/*
 * An OutboundMailClient whose transport is a FragmentSafeSmtpClient parented to itself, so Qt
 * deletes it with the client. Every send goes through the base class's deliverWith on that
 * transport.
 */
#include "app/services/mail_delivery/fragment_safe_outbound_mail_client.h"

namespace wrenlow::app {

FragmentSafeOutboundMailClient::FragmentSafeOutboundMailClient(OutboundSettings settings,
                                                               QObject* parent)
    : OutboundMailClient(std::move(settings), parent), smtp_(new FragmentSafeSmtpClient(this)) {}

QCoro::Task<> FragmentSafeOutboundMailClient::send(mail::MessagePtr message,
                                                   mail::MailAddress from) {
    return deliverWith(smtp_, std::move(message), std::move(from));
}

} // namespace wrenlow::app
