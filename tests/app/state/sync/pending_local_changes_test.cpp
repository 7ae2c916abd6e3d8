// The user's changes waiting for the server: copies the server reports meanwhile carry them,
// removed messages stay out, and once answered the server's state counts again.

#include "app/state/pending_local_changes.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// An empty messageId leaves the header out, so such a copy can be matched only by its UID.
mail::MessagePtr copy(quint32 uid, const QByteArray& messageId, bool seen, bool flagged) {
    QByteArray raw = "From: a@example.test\r\nSubject: s\r\n";
    if (!messageId.isEmpty()) {
        raw += "Message-ID: " + messageId + "\r\n";
    }
    auto m = mail::MimeMessage::parse(raw + "\r\nbody\r\n");
    m->setUid(uid);
    m->setSeen(seen);
    m->setFlagged(flagged);
    return m;
}

} // namespace

TEST(PendingLocalChanges, FreshCopiesCarryTheUsersChangeUntilAnswered) {
    using Flag = PendingLocalChanges::Flag;
    const QString inbox = QStringLiteral("a|INBOX");
    const QString archive = QStringLiteral("a|Archive");
    PendingLocalChanges pending;
    // read is the message the user changed. gone is one the user removed; it has no Message-ID.
    const auto read = copy(10, "<r@x>", true, false);
    const auto gone = copy(11, {}, false, false);
    // Each change returns its own token, so the two flag changes on one message are answered
    // separately with finish.
    const PendingLocalChanges::Token seenToken = pending.flag(inbox, read, Flag::seen, true);
    const PendingLocalChanges::Token flagToken = pending.flag(inbox, read, Flag::flagged, true);
    const PendingLocalChanges::Token removal = pending.removal(inbox, {gone});

    struct Case {
        const char* name;
        QString pool;
        mail::MessagePtr fresh;
        bool kept;
        bool seen;
        bool flagged;
    };
    // A pending change reaches a fresh copy matched by Message-ID (regardless of case, as <R@X>
    // shows) or by UID in the same pool. It does not reach a copy whose UID matches but whose
    // Message-ID differs, and it never crosses pools. A removed UID is dropped from the output.
    const Case cases[] = {
        {"same message by id, other uid", inbox, copy(99, "<R@X>", false, false), true, true, true},
        {"same message by uid", inbox, copy(10, {}, false, false), true, true, true},
        {"different message id on the same uid", inbox, copy(10, "<other@x>", false, false), true,
         false, false},
        {"removed message by uid", inbox, copy(11, {}, false, false), false, false, false},
        {"another pool", archive, copy(10, "<r@x>", false, false), true, false, false},
        {"unrelated", inbox, copy(12, "<u@x>", false, true), true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gives applyTo a one-message list, so the output has either one message or
        // none.
        const QList<mail::MessagePtr> out = pending.applyTo(c.pool, {c.fresh});
        ASSERT_EQ(out.size(), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(out.first()->isSeen(), c.seen);
            EXPECT_EQ(out.first()->isFlagged(), c.flagged);
        }
    }
    // pendingFlag also finds the change by UID alone, and removedRecords returns the one record
    // passed to removal.
    EXPECT_EQ(pending.pendingFlag(inbox, copy(10, {}, false, false), Flag::seen), true);
    EXPECT_EQ(pending.removedRecords(removal).size(), 1);

    // A later change of the same flag wins; answering the earlier one leaves the later one.
    const PendingLocalChanges::Token unread = pending.flag(inbox, read, Flag::seen, false);
    EXPECT_EQ(pending.pendingFlag(inbox, read, Flag::seen), false);
    // Finishing the first seen token must leave the later unread change pending.
    pending.finish(seenToken);
    EXPECT_EQ(pending.pendingFlag(inbox, read, Flag::seen), false);
    pending.finish(unread);
    pending.finish(flagToken);
    pending.finish(removal);
    // Once every token is finished, nothing is pending at all.
    EXPECT_FALSE(pending.pendingFlag(inbox, read, Flag::seen).has_value());
    EXPECT_TRUE(pending.isEmpty());
    // With nothing pending, the server's copy passes through with the flags it reported.
    const auto server = copy(11, {}, true, true);
    ASSERT_EQ(pending.applyTo(inbox, {server}).size(), 1);
    EXPECT_TRUE(server->isSeen());
}
