#pragma once

#include "mail/mime/mime_message.h"

#include <QString>
#include <optional>

namespace wrenlow::app {

// Domains whose addresses are rewritten before comparing: Gmail ignores dots in the local
// part, and googlemail.com is an older name of the same mailboxes.
struct MailboxAddressSettings {
    QString mainDomain = QStringLiteral("gmail.com");
    QString aliasDomain = QStringLiteral("googlemail.com");

    static const MailboxAddressSettings& defaults();
};

// The comparable form of an e-mail address: trimmed, lower case, "+tag" cut from the local
// part; alias-domain addresses moved to the main domain, whose local parts lose their dots.
// A text whose only "@" is its first or last character (or that has none) is only trimmed and
// lower-cased.
QString canonicalMailboxAddress(const QString& address, const MailboxAddressSettings& settings =
                                                            MailboxAddressSettings::defaults());

// Whether the first From address is `address` (compared in canonical form).
bool isFromMe(const mail::MimeMessage& message, const QString& address,
              const MailboxAddressSettings& settings = MailboxAddressSettings::defaults());
// The first From address's trimmed display name, else its address; "Unknown" without one.
QString fromDisplay(const mail::MimeMessage& message);
// The first From address's e-mail text; none without a From address.
std::optional<QString> fromEmail(const mail::MimeMessage& message);

// The subject without reply and forward prefixes ("Re:", "Fwd:", "AW:", "SV:", "Re[2]:", …),
// trimmed, white space runs collapsed to one blank. Empty for none.
QString normalizeSubject(const std::optional<QString>& subject);

} // namespace wrenlow::app
