#pragma once

#include <QString>
#include <optional>

namespace wrenlow::app {

// Server names of a well-known mail provider, filled into the add-account form while the
// user types an address.
struct ProviderPreset {
    QString imapHost;
    QString pop3Host;
    QString smtpHost;

    friend bool operator==(const ProviderPreset&, const ProviderPreset&) = default;
};

// The preset for the domain after the last "@" of `email` (the whole text when there is no
// "@"), compared lower-cased with whole domains only: a subdomain of a provider's domain
// has no preset, and neither has a domain without a ".".
std::optional<ProviderPreset> wellKnownProvider(const QString& email);

} // namespace wrenlow::app
