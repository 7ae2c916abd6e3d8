/*
 * Checks that wellKnownProvider turns an email address, or a bare domain, into a preset of IMAP,
 * POP3 and SMTP host names, or into nothing. The first test fixes how the domain is taken from the
 * text and compared. The second checks the hosts of each listed domain field by field.
 */
#include "app/models/account/well_known_providers.h"

#include <gtest/gtest.h>

using namespace wrenlow::app;

TEST(WellKnownProviders, Lookup) {
    // Every spelling of the matching domains below must give this whole preset, compared through
    // ProviderPreset's equality.
    const ProviderPreset google{QStringLiteral("imap.gmail.com"), QStringLiteral("pop.gmail.com"),
                                QStringLiteral("smtp.gmail.com")};
    struct Case {
        const char* email;
        // std::nullopt means the text must give no preset at all.
        std::optional<ProviderPreset> expected;
    };
    // Together these cases show that the domain is compared whole and without regard to case. A
    // subdomain ("mail.gmail.com") and a longer name that only starts with the domain
    // ("gmail.com.evil.org") both miss, so neither a suffix nor a prefix is enough to match.
    const Case cases[] = {
        {"someone@gmail.com", google},
        {"someone@GMAIL.COM", google},
        {"someone@GoogleMail.com", google},
        {"gmail.com", google},                    // no "@": the whole text is the domain
        {"a@b@gmail.com", google},                // the text after the last "@"
        {"someone@mail.gmail.com", std::nullopt}, // subdomain
        {"someone@gmail", std::nullopt},          // no "." after the "@"
        {"someone@", std::nullopt},
        {"", std::nullopt},
        {"someone@example.org", std::nullopt},
        {"someone@gmail.com.evil.org", std::nullopt},
    };
    for (const Case& c : cases) {
        // The streamed email names the failing case, because the table loop otherwise gives the
        // same line for each one.
        EXPECT_EQ(wellKnownProvider(QString::fromUtf8(c.email)), c.expected) << c.email;
    }
}

TEST(WellKnownProviders, EveryProviderDomain) {
    struct Case {
        const char* domain;
        const char* imap;
        const char* pop3;
        const char* smtp;
    };
    const Case cases[] = {
        {"outlook.com", "outlook.office365.com", "outlook.office365.com", "smtp-mail.outlook.com"},
        {"hotmail.com", "outlook.office365.com", "outlook.office365.com", "smtp-mail.outlook.com"},
        {"live.com", "outlook.office365.com", "outlook.office365.com", "smtp-mail.outlook.com"},
        {"yahoo.com", "imap.mail.yahoo.com", "pop.mail.yahoo.com", "smtp.mail.yahoo.com"},
        {"icloud.com", "imap.mail.me.com", "imap.mail.me.com", "smtp.mail.me.com"},
        {"me.com", "imap.mail.me.com", "imap.mail.me.com", "smtp.mail.me.com"},
        {"mac.com", "imap.mail.me.com", "imap.mail.me.com", "smtp.mail.me.com"},
    };
    for (const Case& c : cases) {
        // Each domain gets an "x@" prefix so that it takes the same address path as real input.
        const auto preset = wellKnownProvider(QStringLiteral("x@") + QLatin1String(c.domain));
        // ASSERT rather than EXPECT, so the loop never dereferences an empty optional below.
        ASSERT_TRUE(preset) << c.domain;
        EXPECT_EQ(preset->imapHost, QLatin1String(c.imap)) << c.domain;
        EXPECT_EQ(preset->pop3Host, QLatin1String(c.pop3)) << c.domain;
        EXPECT_EQ(preset->smtpHost, QLatin1String(c.smtp)) << c.domain;
    }
    // For these domains the expected POP3 host is the IMAP host, and this check states that
    // pairing directly.
    const auto icloud = wellKnownProvider(QStringLiteral("x@icloud.com"));
    ASSERT_TRUE(icloud);
    EXPECT_EQ(icloud->pop3Host, icloud->imapHost);
}
