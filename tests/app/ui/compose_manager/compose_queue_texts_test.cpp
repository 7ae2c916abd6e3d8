// The texts of the compose manager's rows for every state of a draft or an outbox message.

#include "app/ui/compose_manager/compose_manager_rows.h"
#include "app/ui/compose_manager/compose_queue_texts.h"
#include "app/ui/composer/outgoing_text.h"
#include "app/ui/composer/text_printing.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// Spaces and a trailing newline are trimmed from the title. A blank subject or recipient falls
// back to a placeholder text.
TEST(ComposeQueueTexts, DraftRows) {
    SavedDraft draft;
    draft.subject = u("  Plans \n");
    draft.to = u("ann@x.example, bob@x.example");
    EXPECT_EQ(draftRowTitle(draft), u("Plans"));
    EXPECT_EQ(draftRowRecipients(draft), u("To ann@x.example, bob@x.example"));
    draft.subject = u("   ");
    draft.to = u(" ");
    EXPECT_EQ(draftRowTitle(draft), u("(No subject)"));
    EXPECT_EQ(draftRowRecipients(draft), u("No recipient yet"));
}

TEST(ComposeQueueTexts, OutboxRowsByState) {
    // A fixed "now" makes sendAt relative: negative seconds are already due, positive ones are
    // ahead.
    const QDateTime now = QDateTime::fromString(u("2025-03-04T15:00:00Z"), Qt::ISODate);
    struct Case {
        const char* name;
        OutgoingState state;
        qint64 sendInSeconds;
        std::optional<QString> error;
        QString detail;
        QString trailing;
        IconKind icon;
        bool hasTime;
    };
    // A waiting message due 5 s ago waits for a connection, and one 600 s ahead is scheduled.
    // Failed messages show their error, or "Delivery failed" when the error is only spaces. Only
    // failed rows get "Retry" and the error icon, and only they show no time.
    const Case cases[] = {
        {"waiting, due",
         OutgoingState::waiting,
         -5,
         {},
         u("Waiting for a connection"),
         {},
         IconKind::clock,
         true},
        {"waiting, ahead",
         OutgoingState::waiting,
         600,
         {},
         u("Scheduled to send"),
         {},
         IconKind::clock,
         true},
        {"being sent",
         OutgoingState::sending,
         -1,
         {},
         u("Sending\u2026"),
         {},
         IconKind::clock,
         true},
        {"failed with its error", OutgoingState::failed, -60, u("Mailbox full"), u("Mailbox full"),
         u("Retry"), IconKind::error, false},
        {"failed without one", OutgoingState::failed, -60, u("  "), u("Delivery failed"),
         u("Retry"), IconKind::error, false},
    };
    for (const Case& c : cases) {
        QueuedOutgoingMessage m;
        m.state = c.state;
        m.sendAt = now.addSecs(c.sendInSeconds);
        m.lastError = c.error;
        // The title is passed in unchanged; now decides between due and ahead for a waiting
        // message.
        const ComposeQueueItem::Look look = outboxLook(m, u("Title"), now);
        EXPECT_EQ(look.detail, c.detail) << c.name;
        EXPECT_EQ(look.trailing, c.trailing) << c.name;
        EXPECT_EQ(look.icon, c.icon) << c.name;
        EXPECT_EQ(look.failed, c.state == OutgoingState::failed) << c.name;
        EXPECT_EQ(look.time, c.hasTime ? shortSendTime(m.sendAt) : QString()) << c.name;
    }
}

TEST(ComposeQueueTexts, OutboxSubjectsAreDecodedFromTheStoredMessage) {
    struct Case {
        QString raw;
        QString title;
    };
    // A folded Subject is unfolded by dropping only the CRLF, which keeps both spaces. A
    // "Subject:" after the blank line belongs to the body. A blank subject, bytes that do not
    // parse, and a null string all give the placeholder.
    const Case cases[] = {
        {u("Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nFrom: a@x\r\n\r\nBody\r\n"), u("Grüße")},
        {u("Subject: Folded\r\n  line\r\n\r\nBody"), u("Folded  line")},
        {u("From: a@x\r\n\r\nSubject: not a header\r\n"), u("(No subject)")},
        {u("Subject:   \r\n\r\n"), u("(No subject)")},
        {u("\u0000\u0001 garbage"), u("(No subject)")},
        {QString(), u("(No subject)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outboxRowTitle(c.raw), c.title) << c.raw.toStdString();
    }
}
