/*
 * Checks the pure avatar helpers against tables of cases: the initials drawn from a name and
 * address, the seed string that picks an identity's colour, an account's colour with and without a
 * stored value, and the ordered image URLs tried for an address. Each table row runs under a
 * SCOPED_TRACE so a failure names its inputs. The URL checks point the avatar and favicon service
 * bases at local test hosts so the expected strings are fixed.
 */
#include "app/services/avatar/avatar_identity.h"
#include "app/services/avatar/avatar_sources.h"
#include "app/theme/olv.h"

#include <gtest/gtest.h>
#include <ostream>

// GoogleTest looks up a PrintTo overload when it prints a value, so a failing QString comparison
// shows quoted UTF-8 text instead of a byte dump.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace wrenlow::app {
namespace {

// The rows show the order of preference: a usable address beats the name, a "+tag" is cut first,
// automated local parts such as no-reply or billing-alerts fall back to the domain's first label,
// and "updatesman" keeps its own letters because "updates" is not a whole word there.
TEST(AvatarIdentityTest, Initials) {
    struct Case {
        const char* name;
        const char* address;
        const char* initials;
    };
    // Worked example: "john.doe" splits into john and doe, giving J and D, while the single piece
    // "alice" gives its first two letters, uppercased to AL.
    const Case cases[] = {
        {"Whatever Name", "john.doe@example.com", "JD"}, // the address wins
        {"", " Alice@Example.com ", "AL"},               // one piece: two letters
        {"Bob Stone", "bob+lists@example.com", "BO"},    // "+tag" cut first
        {"GitHub", "no-reply@github.com", "GI"},         // automated: the domain
        {"", "NOREPLY@mail.shop.example", "MA"},
        {"", "notifications.bot@tracker.io", "TR"},
        {"", "billing-alerts@bank.example", "BA"},
        {"", "updatesman@example.com", "UP"}, // not a whole word
        {"Ann Bee Cee", "", "AC"},            // first and last word
        {"  <ann@x>  ", "", "AX"},
        {"!!! ???", "", "?"},
        {"", "", "?"},
        {"Ann", "@example.com", "AN"}, // unusable addresses
        {"Ann", "ann@", "AN"},
        {"Jörg Müller", "", "JM"}, // letters of any script
        {"Ébène", "", "ÉB"},
        {"Zoë", "", "ZO"},
    };
    for (const Case& c : cases) {
        // Name and address are joined so a failing row can be told apart even when one of them is
        // empty.
        SCOPED_TRACE(c.name + std::string(" / ") + c.address);
        // fromUtf8 on both sides is needed for the rows with letters outside ASCII, such as Jörg
        // and Ébène.
        EXPECT_EQ(avatarInitials(QString::fromUtf8(c.name), QString::fromUtf8(c.address)),
                  QString::fromUtf8(c.initials));
    }
}

// Seeds come from the normalised address when it is usable, and otherwise from the trimmed,
// lowercased name, as the last three rows show.
TEST(AvatarIdentityTest, SeedAndColour) {
    struct Case {
        const char* name;
        const char* address;
        const char* seed;
    };
    const Case cases[] = {
        {"Ann", "Ann.Smith+news@GoogleMail.com", "annsmith@gmail.com"},
        {"Ann", " Bob@Example.COM ", "bob@example.com"},
        {"  Ann Smith ", "", "ann smith"},
        {"Ann", "@example.com", "ann"},
        {"Ann", "ann@", "ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(avatarIdentitySeed(QString::fromUtf8(c.name), QString::fromUtf8(c.address)),
                  QString::fromUtf8(c.seed));
    }

    // With no stored colour, the account colour equals the one the theme derives from its email.
    AccountConfig account;
    account.email = QStringLiteral("me@example.com");
    EXPECT_EQ(accountColor(account), Olv::avatarColor(account.email));
    // The stored value is read as ARGB: 0x80 becomes alpha, and 0x11, 0x22 and 0x33 become red,
    // green and blue.
    account.colorValue = 0x80112233;
    EXPECT_EQ(accountColor(account), QColor(0x11, 0x22, 0x33, 0x80));
}

TEST(AvatarIdentityTest, CandidateUrls) {
    AvatarServices services;
    services.avatarServiceBase = QStringLiteral("http://avatars.test");
    services.faviconServiceBase = QStringLiteral("http://icons.test");
    // Fixed expected URL for the spaced, mixed-case address used below, with d=404 and s=128 as
    // its query.
    const QString gravatar =
        QStringLiteral("http://avatars.test/avatar/257c57037d384ae37ea27a07e8a01665?d=404&s=128");

    // With no portrait, the avatar-service URL comes first, then the favicon URL for the address's
    // domain as an https origin at size 128.
    EXPECT_EQ(avatarCandidateUrls(QStringLiteral(" Ann@Example.com"), std::nullopt, services),
              (QStringList{gravatar, QStringLiteral("http://icons.test/s2/favicons?domain_url="
                                                    "https://example.com&sz=128")}));
    EXPECT_EQ(avatarCandidateUrls(QStringLiteral("ann@example.com"),
                                  QStringLiteral("file:///portrait.png"), services)
                  .first(),
              QStringLiteral("file:///portrait.png"));
    // Automated senders show their brand first; some brands send from other domains.
    EXPECT_EQ(
        avatarCandidateUrls(QStringLiteral("notification@facebookmail.com"), std::nullopt, services)
            .first(),
        QStringLiteral("http://icons.test/s2/favicons?domain_url=https://facebook.com&sz=128"));
    // A subdomain of a known brand maps to the brand, while notgithub.com keeps its own name, so
    // the match is on whole labels and not on trailing text.
    EXPECT_EQ(avatarBrandDomain(QStringLiteral("mail.github.com")), QStringLiteral("github.com"));
    EXPECT_EQ(avatarBrandDomain(QStringLiteral("notgithub.com")), QStringLiteral("notgithub.com"));

    // A demo domain, localhost, an empty address and a blank one all yield no candidates, even
    // when a portrait URL is given.
    for (const char* address : {"demo@wrenlow.demo", "root@localhost", "", "   "}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(avatarCandidateUrls(QString::fromUtf8(address),
                                        QStringLiteral("https://x.example/p.png"), services)
                        .isEmpty());
    }
}

} // namespace
} // namespace wrenlow::app
