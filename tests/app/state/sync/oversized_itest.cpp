// Messages beyond the IMAP parser's limits, stored in the real test Dovecot: MIME nested deeper
// than the structure limit and a message to 100,000 recipients are listed with what could be
// read, the cut noted on the record, on the first page and when pushed.

#include "app/state/mail_store.h"
#include "mail/client/imap_record_mapper.h"
#include "mailbox_fill.h"
#include "support/store_world.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// This wait is twice as long as the 30-second wait of the other sync tests.
constexpr int kWaitMs = 60000;

QByteArray head(const QString& to, const QString& subject) {
    return "From: Ann <ann@example.test>\r\nTo: " + to.toUtf8() +
           "\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
           "\r\nMessage-ID: <" + subject.toUtf8().replace(' ', '-') +
           "@oversized.test>\r\nMIME-Version: 1.0\r\n";
}

// multipart/mixed nested `depth` levels around one text part.
QByteArray deepMessage(const QString& to, const QString& subject, int depth) {
    // Starts from the innermost text part and wraps it outward.
    QByteArray body = "Content-Type: text/plain; charset=utf-8\r\n\r\ndeep inside\r\n";
    // Each pass makes the current body the only part of a new multipart with its own boundary.
    // Levels count down, so b1 is the outermost. With depth 2, the text sits inside b2, which sits
    // inside b1.
    for (int level = depth; level > 0; --level) {
        const QByteArray boundary = "b" + QByteArray::number(level);
        body = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
               "\r\n" + body + "\r\n--" + boundary + "--\r\n";
    }
    return head(to, subject) + body;
}

// The real recipient comes first, followed by recipients - 1 made-up addresses. Each made-up
// address goes on a folded continuation line (CRLF and a space), so To stays one header. A count
// of 100,000 gives the real recipient and 99,999 others.
QByteArray crowdMessage(const QString& to, const QString& subject, int recipients) {
    QByteArray list = to.toUtf8();
    for (int i = 0; i < recipients - 1; ++i) {
        list += ",\r\n r" + QByteArray::number(i) + "@crowd.example.test";
    }
    return head(QString::fromUtf8(list), subject) +
           "Content-Type: text/plain; charset=utf-8\r\n\r\nto everyone\r\n";
}

// Returns the value of the record's cut-note header, or an empty value when no such header is
// present.
QByteArray cutNote(const mail::MessagePtr& message) {
    return message->rawHeader(mail::client::kTruncatedHeader).value_or(QByteArray());
}

} // namespace

TEST(OversizedMessages, ListedWithWhatCouldBeRead) {
    if (!TestServers::available()) {
        GTEST_SKIP() << "test servers not running";
    }
    StoreWorld world;
    const TestAccount user = TestServers::freshAccount(QStringLiteral("over"));
    const AccountConfig account = dovecotAccount(user);
    // Saved before the store starts, so the first-page load reads these three messages.
    TestServers::save(user.email, QStringLiteral("INBOX"),
                      deepMessage(user.email, QStringLiteral("deep start"), 60));
    TestServers::save(user.email, QStringLiteral("INBOX"),
                      crowdMessage(user.email, QStringLiteral("crowd start"), 100000));
    TestServers::save(user.email, QStringLiteral("INBOX"),
                      syncMessage(QStringLiteral("Ann <ann@example.test>"), user.email,
                                  QStringLiteral("plain"), QDateTime::currentDateTimeUtc()));
    world.seed({account});
    std::unique_ptr<MailStore> store = world.make();
    runTask(store->init(), kWaitMs);
    const QString key = account.id + QStringLiteral("|INBOX");
    auto find = [&](const QString& subject) -> mail::MessagePtr {
        for (const auto& m : store->pool(key)) {
            if (m->subject() == subject) {
                return m;
            }
        }
        return nullptr;
    };
    // On failure, the pool size that was reached is printed.
    ASSERT_TRUE(waitUntil([&] { return store->pool(key).size() == 3; }, kWaitMs))
        << store->pool(key).size();

    const mail::MessagePtr deep = find(QStringLiteral("deep start"));
    ASSERT_TRUE(deep);
    EXPECT_EQ(cutNote(deep), "structure");
    // A structure cut still leaves a body structure, made of the part that could be read.
    ASSERT_TRUE(deep->bodyStructure());
    const mail::MessagePtr crowd = find(QStringLiteral("crowd start"));
    ASSERT_TRUE(crowd);
    EXPECT_EQ(cutNote(crowd), "addresses");
    // Only 10,000 of the 100,000 addresses are listed, and the From header is still read correctly
    // after the cut.
    EXPECT_EQ(crowd->to().size(), 10000);
    EXPECT_EQ(crowd->from().value(0).email, QStringLiteral("ann@example.test"));
    // An ordinary message carries no cut note.
    EXPECT_TRUE(cutNote(find(QStringLiteral("plain"))).isEmpty());

    // The same kinds of message pushed while the store watches.
    TestServers::deliver(user.email, deepMessage(user.email, QStringLiteral("deep pushed"), 80));
    // These messages arrive through delivery rather than save, so they show up as new mail while
    // the store is running.
    TestServers::deliver(user.email,
                         crowdMessage(user.email, QStringLiteral("crowd pushed"), 100000));
    EXPECT_TRUE(waitUntil(
        [&] { return find(QStringLiteral("deep pushed")) && find(QStringLiteral("crowd pushed")); },
        kWaitMs));
    // Checked only if the message arrived, because the wait above is a non-fatal expectation.
    if (const auto pushed = find(QStringLiteral("crowd pushed"))) {
        EXPECT_EQ(cutNote(pushed), "addresses");
    }
    store->dispose();
}
