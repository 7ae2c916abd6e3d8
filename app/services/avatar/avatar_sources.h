#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// Where avatar pictures come from besides an explicit artwork URL.
struct AvatarServices {
    // A public avatar service keyed by the MD5 digest of the address.
    QString avatarServiceBase = QStringLiteral("https://www.gravatar.com");
    // A favicon service answering /s2/favicons?domain_url=…&sz=…
    QString faviconServiceBase = QStringLiteral("https://www.google.com");

    static const AvatarServices& defaults();
};

// The domain whose icon represents mail from `domain` (a few large services send from
// domains other than their brand's).
QString avatarBrandDomain(const QString& domain);

// <base>/avatar/<md5 of the lower-case address>?d=404&s=128
QString avatarServiceUrl(const QString& address,
                         const AvatarServices& services = AvatarServices::defaults());
// <base>/s2/favicons?domain_url=https://<brand domain>&sz=128
QString brandIconUrl(const QString& brandDomain,
                     const AvatarServices& services = AvatarServices::defaults());

// Whether pictures are looked up at all: a real-looking address that is not a demo address.
bool avatarPicturesAllowed(const QString& address);

// The picture URLs to try, in order: the explicit artwork; for an automated sender the brand
// icon; the avatar service; for other senders the brand icon. Empty when pictures are not
// allowed for the address.
QStringList avatarCandidateUrls(const QString& address, const std::optional<QString>& artworkUrl,
                                const AvatarServices& services = AvatarServices::defaults());

} // namespace wrenlow::app
