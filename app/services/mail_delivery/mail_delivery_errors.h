#pragma once

#include "platform/error.h"

#include <exception>

namespace wrenlow::app {

// No confirmation from the SMTP server within the delivery time limit; the message may or may
// not have been taken.
class MailDeliveryTimeout : public Error {
public:
    MailDeliveryTimeout()
        : Error(QStringLiteral("The server did not confirm delivery in time. Delivery status is "
                               "unknown\u2014check Sent before trying again.")) {}
};

// The SMTP connection ended before the server confirmed the message.
class MailDeliveryConnectionLost : public Error {
public:
    MailDeliveryConnectionLost()
        : Error(QStringLiteral("The mail server closed the connection before confirming "
                               "delivery. Delivery status is unknown\u2014check Sent before "
                               "trying again.")) {}
};

// The connection ended, or the server stopped answering, before the message data was handed
// over: the server cannot have taken the message, so sending it again is safe.
class MailDeliveryNotSent : public Error {
public:
    explicit MailDeliveryNotSent(bool timedOut)
        : Error(timedOut ? QStringLiteral("The mail server did not answer in time, so the message "
                                          "was not handed over and was not sent.")
                         : QStringLiteral("The connection to the mail server ended before the "
                                          "message was handed over, so it was not sent.")) {}
};

// Whether a delivery error leaves open whether the server took the message (the data was
// handed over, no confirmation came).
bool deliveryOutcomeUnknown(const std::exception_ptr& error);

// The header of a copy kept in Sent whose delivery the server never confirmed (value "1").
inline constexpr char kUnconfirmedDeliveryHeader[] = "X-Wrenlow-Delivery-Unconfirmed";

} // namespace wrenlow::app
