// The notification payload: its written form and every reading rule.
#include "app/services/notifications/mail_notification_target.h"
#include "app/services/notifications/notification_service.h"

#include <gtest/gtest.h>

using wrenlow::app::MailNotificationTarget;
using wrenlow::app::NotificationService;

namespace {

// One writing case: the target to serialise and the exact UTF-8 text it must produce.
struct PayloadCase {
    const char* name;
    MailNotificationTarget target;
    const char* payload;
};

TEST(MailNotificationTarget, WritesKeysInOrderAndOnlyPresentOnes) {
    const PayloadCase cases[] = {
        {"all",
         {QStringLiteral("acc-1"), QStringLiteral("<m1@x.test>"), 42},
         R"({"v":1,"accountId":"acc-1","messageId":"<m1@x.test>","uid":42})"},
        {"no message id",
         {QStringLiteral("acc-1"), std::nullopt, 7},
         R"({"v":1,"accountId":"acc-1","uid":7})"},
        {"no uid",
         {QStringLiteral("acc-1"), QStringLiteral("<a@b>"), std::nullopt},
         R"({"v":1,"accountId":"acc-1","messageId":"<a@b>"})"},
        {"account only",
         {QStringLiteral("acc-1"), std::nullopt, std::nullopt},
         R"({"v":1,"accountId":"acc-1"})"},
        {"quotes and unicode",
         {QStringLiteral("a\"b\u00e9"), std::nullopt, 4294967295LL},
         "{\"v\":1,\"accountId\":\"a\\\"b\u00e9\",\"uid\":4294967295}"},
    };
    // Each case checks both directions, so the writer and the reader have to stay in step: the
    // written text must match byte for byte, and reading it back must give an equal target.
    for (const auto& c : cases) {
        const QString written = c.target.toPayload();
        // The comparison is made on UTF-8 bytes, so a non-ASCII character has to be written in
        // exactly this encoding, not just as an equal QString.
        EXPECT_EQ(written.toUtf8(), QByteArray(c.payload)) << c.name;
        EXPECT_EQ(MailNotificationTarget::fromPayload(written), c.target) << c.name;
    }
}

// The optional payload separates "no payload at all" from an empty string. An expected value of
// nullopt means fromPayload must reject the input.
struct DecodeCase {
    const char* name;
    std::optional<QString> payload;
    std::optional<MailNotificationTarget> expected;
};

TEST(MailNotificationTarget, ReadingRules) {
    const QString uuid = QStringLiteral("6f1c2b7e-8d1a-4c3e-9b2f-0a1b2c3d4e5f");
    // Text that does not parse as one JSON value is taken whole as a bare account id. Text that
    // parses but is not an object with a string accountId is rejected, including a lone number,
    // string, null or array. The v key is not checked. A numeric uid is truncated toward zero
    // (12.9→12, −2.5→−2) and treated as absent when it is text, null or outside 64 bits (1e300). A
    // messageId is kept only when it is a string. Surrounding white space is tolerated.
    const DecodeCase cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"bare account id", uuid, MailNotificationTarget{uuid, std::nullopt, std::nullopt}},
        {"broken JSON is a bare id", QStringLiteral("{\"accountId\":"),
         MailNotificationTarget{QStringLiteral("{\"accountId\":"), std::nullopt, std::nullopt}},
        {"two JSON values are no JSON", QStringLiteral("1,2"),
         MailNotificationTarget{QStringLiteral("1,2"), std::nullopt, std::nullopt}},
        {"JSON number", QStringLiteral("12345"), std::nullopt},
        {"JSON text", QStringLiteral("\"acc\""), std::nullopt},
        {"JSON null", QStringLiteral("null"), std::nullopt},
        {"JSON array", QStringLiteral("[\"acc\"]"), std::nullopt},
        {"no accountId", QStringLiteral(R"({"v":1,"uid":3})"), std::nullopt},
        {"numeric accountId", QStringLiteral(R"({"v":1,"accountId":5})"), std::nullopt},
        {"null accountId", QStringLiteral(R"({"accountId":null})"), std::nullopt},
        {"v ignored", QStringLiteral(R"({"v":9,"accountId":"a"})"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, std::nullopt}},
        {"uid truncated", QStringLiteral(R"({"accountId":"a","uid":12.9})"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, 12}},
        {"negative uid truncated toward zero", QStringLiteral(R"({"accountId":"a","uid":-2.5})"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, -2}},
        {"uid as text is absent", QStringLiteral(R"({"accountId":"a","uid":"12"})"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, std::nullopt}},
        {"uid beyond 64 bits is absent", QStringLiteral(R"({"accountId":"a","uid":1e300})"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, std::nullopt}},
        {"null message id and uid",
         QStringLiteral(R"({"accountId":"a","messageId":null,"uid":null})"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, std::nullopt}},
        {"numeric message id is absent", QStringLiteral(R"({"accountId":"a","messageId":7})"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, std::nullopt}},
        {"surrounding white space", QStringLiteral(" {\"accountId\":\"a\",\"uid\":1}\n"),
         MailNotificationTarget{QStringLiteral("a"), std::nullopt, 1}},
    };
    // fromPayload takes the optional directly, so the "missing" row passes nullopt through
    // unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(MailNotificationTarget::fromPayload(c.payload), c.expected) << c.name;
    }
}

// One text case: the three inputs (preview, sender, subject) followed by the expected title and
// body.
struct TextCase {
    const char* name;
    QString preview, sender, subject;
    QString title, body;
};

TEST(NotificationTexts, TitleAndBody) {
    // The title is the sender, or "New message" when the sender is empty or only white space. The
    // body is the subject, then a newline, then the preview, and an empty part drops out together
    // with its newline. HTML tags are removed and white-space runs collapse and are trimmed, so
    // "<b>Big</b>\n\n news" becomes "Big news" and "  Re:   plans " becomes "Re: plans".
    const TextCase cases[] = {
        {"all three", QStringLiteral("See you"), QStringLiteral("Ann"), QStringLiteral("Lunch"),
         QStringLiteral("Ann"), QStringLiteral("Lunch\nSee you")},
        {"empty sender", QStringLiteral("p"), QString(), QStringLiteral("s"),
         QStringLiteral("New message"), QStringLiteral("s\np")},
        {"blank sender", QString(), QStringLiteral("   "), QStringLiteral("s"),
         QStringLiteral("New message"), QStringLiteral("s")},
        {"subject alone", QString(), QStringLiteral("Ann"), QStringLiteral("Hi"),
         QStringLiteral("Ann"), QStringLiteral("Hi")},
        {"preview alone", QStringLiteral("Body"), QStringLiteral("Ann"), QString(),
         QStringLiteral("Ann"), QStringLiteral("Body")},
        {"both empty", QString(), QStringLiteral("Ann"), QString(), QStringLiteral("Ann"),
         QString()},
        {"HTML and white space flattened", QStringLiteral("<b>Big</b>\n\n news"),
         QStringLiteral("Ann"), QStringLiteral("  Re:   plans "), QStringLiteral("Ann"),
         QStringLiteral("Re: plans\nBig news")},
    };
    for (const auto& c : cases) {
        const auto [title, body] =
            NotificationService::titleAndBody(c.preview, c.sender, c.subject);
        EXPECT_EQ(title, c.title) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
}

TEST(NotificationTexts, CutsEachTextToItsLimit) {
    const QString longText = QString(400, QLatin1Char('x'));
    // The same 400-character text is used for all three inputs, so each result length shows only
    // that input's own limit.
    const auto [title, body] = NotificationService::titleAndBody(longText, longText, longText);
    EXPECT_EQ(title.size(), NotificationService::kSenderLength + 1); // "…" appended
    // Splitting on the newline shows the cut subject and the cut preview stay on two separate
    // lines, each its limit long plus the one ellipsis.
    const QStringList lines = body.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), NotificationService::kSubjectLength + 1);
    EXPECT_EQ(lines[1].size(), NotificationService::kPreviewLength + 1);
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
}

} // namespace
