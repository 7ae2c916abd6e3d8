#include "app/state/friendly_error.h"

#include "mail/imap/imap_errors.h"
#include "mail/net/net_errors.h"
#include "mail/sasl/authentication_error.h"
#include "platform/error.h"

namespace wrenlow::app {

namespace {

constexpr qsizetype kMaxShownLength = 160;

// A failure of the socket itself: could not connect, lost the link, timed out. A refused
// certificate is not one: its text names the host and is worth showing as it is.
bool isSocketLevel(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const mail::net::CertificateError&) {
        return false;
    } catch (const mail::net::ConnectionError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A login the server refused. The library words these "Authentication failed: ...", which the
// case-sensitive text rule would miss.
bool isRefusedLogin(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const mail::sasl::AuthenticationError&) {
        return true;
    } catch (const mail::imap::ImapAuthenticationFailed&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QString friendlyConnectionError(const std::exception_ptr& error) {
    if (!error) {
        return friendlyConnectionErrorText(QString(), false);
    }
    if (isRefusedLogin(error)) {
        return friendlyConnectionErrorText(QStringLiteral("authentication"), false);
    }
    return friendlyConnectionErrorText(errorText(error), isSocketLevel(error));
}

QString friendlyConnectionErrorText(const QString& text, bool socketLevel) {
    if (text.contains(QLatin1String("AUTHENTICATIONFAILED")) ||
        text.contains(QLatin1String("authentication"))) {
        return QStringLiteral("Sign-in failed — check username/password (many providers need an "
                              "app password).");
    }
    if (socketLevel || text.contains(QLatin1String("Connection"))) {
        return QStringLiteral("Could not reach the server — check host, port and network.");
    }
    if (text.size() <= kMaxShownLength) {
        return text;
    }
    return text.left(kMaxShownLength) + QStringLiteral("…");
}

} // namespace wrenlow::app
