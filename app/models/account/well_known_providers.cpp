#include "app/models/account/well_known_providers.h"

#include <array>

namespace wrenlow::app {

namespace {

struct ProviderRow {
    std::array<const char*, 3> domains; // unused slots are null
    const char* imap;
    const char* pop3;
    const char* smtp;
};

// Public server names as each provider documents them for mail programs.
constexpr std::array<ProviderRow, 4> kProviders{{
    {{"gmail.com", "googlemail.com", nullptr}, "imap.gmail.com", "pop.gmail.com", "smtp.gmail.com"},
    // Outlook.com mailboxes are served by Microsoft 365; POP3 runs on the IMAP host.
    {{"outlook.com", "hotmail.com", "live.com"},
     "outlook.office365.com",
     "outlook.office365.com",
     "smtp-mail.outlook.com"},
    {{"yahoo.com", nullptr, nullptr},
     "imap.mail.yahoo.com",
     "pop.mail.yahoo.com",
     "smtp.mail.yahoo.com"},
    // iCloud has no separate POP3 host.
    {{"icloud.com", "me.com", "mac.com"},
     "imap.mail.me.com",
     "imap.mail.me.com",
     "smtp.mail.me.com"},
}};

} // namespace

std::optional<ProviderPreset> wellKnownProvider(const QString& email) {
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    const QString domain = (at < 0 ? email : email.mid(at + 1)).toLower();
    if (!domain.contains(QLatin1Char('.'))) {
        return std::nullopt;
    }
    for (const ProviderRow& row : kProviders) {
        for (const char* candidate : row.domains) {
            if (candidate != nullptr && domain == QLatin1String(candidate)) {
                return ProviderPreset{QString::fromLatin1(row.imap), QString::fromLatin1(row.pop3),
                                      QString::fromLatin1(row.smtp)};
            }
        }
    }
    return std::nullopt;
}

} // namespace wrenlow::app
