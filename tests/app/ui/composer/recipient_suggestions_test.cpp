// What the recipient fields offer: recent recipients first, then the addresses of loaded mail
// by how often they occur, matched by address or name, each once, at most six.

#include "app/ui/composer/recipient_directory.h"
#include "app/ui/composer/text_printing.h"
#include "support/store_world.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Converts UTF-8 literals to QString.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Keeps only the addresses, so order, duplicates and the cap can be compared.
QStringList emails(const QList<RecipientSuggestion>& list) {
    QStringList out;
    for (const RecipientSuggestion& s : list) {
        out.append(s.email);
    }
    return out;
}

} // namespace

TEST(SuggestRecipients, RecentFirstThenKnownByAddressOrName) {
    // The recent list holds bare addresses; "Zed" in mixed case is expected back lower-cased.
    const QStringList recent{u("bob@y.example"), u("Zed@x.example"), u("ann@b.example")};
    const QList<RecipientSuggestion> known{{u("ann@b.example"), u("Ann Berg")},
                                           {u("carl@b.example"), u("Carl Bobson")},
                                           {u("bo@c.example"), QString()}};
    struct Case {
        const char* name;
        QString token;
        QStringList expected;
    };
    // For "bo": only bob matches among the recent addresses; carl matches by the name "Bobson" and
    // bo by address; ann is offered by neither, giving the three in recent-then-known order.
    const Case cases[] = {
        {"empty token", QString(), {}},
        {"recent before known, each once",
         u("bo"),
         {u("bob@y.example"), u("carl@b.example"), u("bo@c.example")}},
        {"recent addresses are matched lower-cased", u("zed"), {u("zed@x.example")}},
        {"a known name matches", u("berg"), {u("ann@b.example")}},
        {"nothing", u("quux"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emails(suggestRecipients(c.token, recent, known)), c.expected) << c.name;
    }
    // A recent address takes the name known from mail.
    EXPECT_EQ(suggestRecipients(u("ann"), recent, known).first().name, u("Ann Berg"));

    QStringList many;
    for (int i = 0; i < 10; ++i) {
        many.append(QStringLiteral("p%1@x.example").arg(i));
    }
    // All ten addresses match "@x", but only six come back.
    EXPECT_EQ(suggestRecipients(u("@x"), many, {}).size(), 6);
}

TEST(RecipientDirectory, GathersTheAddressesOfLoadedMailByFrequency) {
    StoreWorld world;
    world.seed({offlineAccount(u("me"))});
    auto store = world.make();
    runTask(store->init());
    QList<mail::MessagePtr> messages;
    auto add = [&](const QByteArray& headers) {
        messages.append(mail::MimeMessage::parse(headers + "\r\nHi\r\n"));
    };
    add("From: Dora Diaz <dora@x.example>\r\nTo: me@example.test\r\n");
    // "ME@" must count as the account's own address, which is left out despite its case.
    add("From: dora@x.example\r\nTo: ME@example.test, eli@x.example\r\n");
    // "DORA@" counts with the other dora entries, three in all, against two for eli and one for
    // fay, which fixes the expected order.
    add("From: Eli <eli@x.example>\r\nTo: me@example.test\r\nCc: Dora <DORA@x.example>\r\n");
    add("From: fay@x.example\r\nTo: me@example.test\r\n");
    store->setPool(u("me|INBOX"), messages);

    RecipientDirectory directory(*store);
    // The directory reads nothing until start() is called, and ready() then becomes true later.
    EXPECT_TRUE(directory.known().isEmpty()) << "nothing is read before it is needed";
    directory.start();
    ASSERT_TRUE(waitUntil([&] { return directory.ready(); }));
    const QList<RecipientSuggestion> known = directory.known();
    EXPECT_EQ(emails(known),
              QStringList({u("dora@x.example"), u("eli@x.example"), u("fay@x.example")}))
        << "most frequent first; the account's own address left out";
    // Of the two names seen for dora, "Dora Diaz" is expected.
    EXPECT_EQ(known.at(0).name, u("Dora Diaz"));
    EXPECT_EQ(known.at(1).name, u("Eli"));
}
