/*
 * Builds the ordered list of picture URLs tried for an address's avatar: an explicit artwork URL,
 * the hashed-address avatar service, and a favicon of the sender's brand domain. For automated
 * senders the brand icon comes before the avatar service. Addresses are trimmed and lower-cased
 * before being split or hashed, and a short set of suffix rules maps sending domains onto the
 * brand whose icon is shown.
 */
#include "app/services/avatar/avatar_sources.h"

#include "app/services/avatar/avatar_identity.h"

#include <QUrl>
#include <QUrlQuery>
#include <array>
#include <openssl/evp.h>
#include <utility>

namespace wrenlow::app {

namespace {

struct Address {
    QString full;   // trimmed, lower case
    QString domain; // after the last "@"
    QString local;  // before the first "@"
};

Address splitAddress(const QString& address) {
    Address a;
    a.full = address.trimmed().toLower();
    const qsizetype lastAt = a.full.lastIndexOf(QLatin1Char('@'));
    a.domain = lastAt < 0 ? QString() : a.full.mid(lastAt + 1);
    a.local = a.full.section(QLatin1Char('@'), 0, 0);
    return a;
}

// Returns an empty string if the OpenSSL digest call fails; otherwise 32 lower-case hex characters
// for the 16-byte MD5 digest.
QString md5Hex(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), std::size_t(data.size()), digest, &length, EVP_md5(),
                   nullptr) != 1) {
        return {};
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace

// Built once on first use as a function-local static and shared by every default argument.
const AvatarServices& AvatarServices::defaults() {
    static const AvatarServices services;
    return services;
}

QString avatarBrandDomain(const QString& domain) {
    // Sender domain (or a parent of it) → the domain whose icon is shown.
    static const std::array<std::pair<QLatin1String, QLatin1String>, 5> brands{{
        {QLatin1String("facebookmail.com"), QLatin1String("facebook.com")},
        {QLatin1String("google.com"), QLatin1String("google.com")},
        {QLatin1String("linkedin.com"), QLatin1String("linkedin.com")},
        {QLatin1String("amazon.com"), QLatin1String("amazon.com")},
        {QLatin1String("github.com"), QLatin1String("github.com")},
    }};
    for (const auto& [suffix, brand] : brands) {
        // The dot check keeps matches on label boundaries: "mail.x.com" matches suffix "x.com" but
        // "notx.com" does not.
        if (domain == suffix || domain.endsWith(QLatin1Char('.') + suffix)) {
            return brand;
        }
    }
    return domain;
}

QString avatarServiceUrl(const QString& address, const AvatarServices& services) {
    return services.avatarServiceBase + QStringLiteral("/avatar/") +
           md5Hex(address.trimmed().toLower().toUtf8()) + QStringLiteral("?d=404&s=128");
}

QString brandIconUrl(const QString& brandDomain, const AvatarServices& services) {
    QUrl url(services.faviconServiceBase + QStringLiteral("/s2/favicons"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("domain_url"), QStringLiteral("https://") + brandDomain);
    query.addQueryItem(QStringLiteral("sz"), QStringLiteral("128"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// Example: "user@localhost" has no dot in its domain and gets no pictures.
bool avatarPicturesAllowed(const QString& address) {
    const Address a = splitAddress(address);
    return !a.full.isEmpty() && a.domain.contains(QLatin1Char('.')) &&
           !a.domain.endsWith(QLatin1String(".demo"));
}

QStringList avatarCandidateUrls(const QString& address, const std::optional<QString>& artworkUrl,
                                const AvatarServices& services) {
    if (!avatarPicturesAllowed(address)) {
        return {};
    }
    const Address a = splitAddress(address);
    const QString brand = avatarBrandDomain(a.domain);
    const bool automated = isAutomatedSenderLocalPart(a.local);
    QStringList urls;
    // A blank or whitespace-only artwork URL is skipped instead of being tried.
    if (artworkUrl && !artworkUrl->trimmed().isEmpty()) {
        urls << *artworkUrl;
    }
    if (automated && !brand.isEmpty()) {
        urls << brandIconUrl(brand, services);
    }
    urls << avatarServiceUrl(a.full, services);
    if (!automated && !brand.isEmpty()) {
        urls << brandIconUrl(brand, services);
    }
    return urls;
}

} // namespace wrenlow::app
