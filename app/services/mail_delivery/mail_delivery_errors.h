#pragma once

#include "platform/error.h"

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

} // namespace wrenlow::app
