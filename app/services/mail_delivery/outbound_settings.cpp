/*
 * Picks the sign-in credentials: a token with its refresher when usesOAuth holds, otherwise
 * username and password.
 */
#include "app/services/mail_delivery/outbound_settings.h"

namespace wrenlow::app {

mail::sasl::Credentials OutboundSettings::credentials() const {
    if (usesOAuth()) {
        return mail::sasl::Credentials::withToken(username, accessToken, refreshToken);
    }
    return mail::sasl::Credentials::withPassword(username, password);
}

} // namespace wrenlow::app
