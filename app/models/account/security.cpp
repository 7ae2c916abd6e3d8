/*
 * Translates Security values to and from their stored names; the reverse lookup compares against
 * securityName for each of the three values, so both directions share one set of names.
 */
#include "app/models/account/security.h"

namespace wrenlow::app {

QString securityName(Security security) {
    switch (security) {
    case Security::ssl:
        return QStringLiteral("ssl");
    case Security::starttls:
        return QStringLiteral("starttls");
    case Security::plain:
        return QStringLiteral("plain");
    }
    // Only a value outside the three enumerators reaches here, and it gets the empty name.
    return {};
}

std::optional<Security> securityFromName(const QString& name) {
    for (Security value : {Security::ssl, Security::starttls, Security::plain}) {
        if (name == securityName(value)) {
            return value;
        }
    }
    return std::nullopt;
}

QString securityDiagnostic(Security security) {
    return QStringLiteral("Security.") + securityName(security);
}

} // namespace wrenlow::app
