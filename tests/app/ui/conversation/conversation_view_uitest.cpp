/*
 * Drives ConversationView against a ConversationWorld store whose Inbox holds hand-made letters,
 * mostly from Ann. The tests cover the window of ten newest bubbles and older loads in tens, the
 * tail row's texts, and how new and older mail joins. They also cover body retrieval that keeps
 * the reading position, header and participants text, hover dimming by subject, unknown threads,
 * copying and quick reply without a sending account. A view only rebuilds its model on
 * flushUpdates, so tests flush after each store change, and asynchronous steps poll with
 * waitUntil, flushing on every turn. ConversationViewTestAccess forces the private loading state
 * that would otherwise need a slow server.
 */
#include "app/ui/conversation/conversation_header.h"
#include "app/ui/conversation/conversation_view.h"
#include "app/ui/conversation/participants_card.h"
#include "app/ui/conversation/quick_reply_bar.h"
#include "app/ui/conversation/transcript_model.h"
#include "app/ui/widgets/toast.h"
#include "conversation_world.h"

#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace wrenlow::app {

// Puts the view into states that only a slow server produces.
class ConversationViewTestAccess {
public:
    // Sets both private fields and then calls build, so the tail row reflects the forced state at
    // once; without build the model would keep the old tail.
    static void setLoadingOlder(ConversationView& view, bool loading, int pendingBodies) {
        view.loadingOlder_ = loading;
        view.pendingBodyCount_ = pendingBodies;
        view.build();
    }
};

namespace {

using test::ConversationWorld;
using test::Letter;
using test::letters;
using test::runTask;
using test::TestWindow;
using test::waitUntil;

// Counts only items that carry a bubble, skipping the tail row.
int bubbleCount(const TranscriptModel& model) {
    int n = 0;
    for (const TranscriptItem& item : model.items()) {
        n += item.bubble ? 1 : 0;
    }
    return n;
}

// Returns the text of the tail row, or nullopt when there is none, which is how tests check that
// nothing older remains to load.
std::optional<QString> tailText(const TranscriptModel& model) {
    for (const TranscriptItem& item : model.items()) {
        if (item.tail) {
            return item.tail->text;
        }
    }
    return std::nullopt;
}

// Message ids of the bubbles in model order, which runs oldest first: with 25 letters the first
// shown is m16 and the last m25.
QStringList bubbleIds(const TranscriptModel& model) {
    QStringList ids;
    for (const TranscriptItem& item : model.items()) {
        if (item.bubble) {
            ids.append(QString::fromUtf8(item.bubble->message->messageId()));
        }
    }
    return ids;
}

// window is declared after world, so it is destroyed first, taking its views with it before
// ConversationWorld disposes the store they were built on.
struct ConversationViewTest : ::testing::Test {
    ConversationWorld world;
    TestWindow window;

    // The window owns the view, and flushUpdates makes the model ready before the first assertion.
    ConversationView* open(const QString& threadId = ConversationWorld::threadId()) {
        auto* view = window.hold(new ConversationView(*world.store, world.olv, threadId));
        view->flushUpdates();
        return view;
    }
};

// By position in each state: a set first field always gives "Looking…". With the second field set,
// a nonzero third count retrieves and zero looks. Otherwise a nonzero fourth count retrieves, and
// the fifth is the load count, shown as 10 when it is 15 and in the singular for 1. All zeros give
// no tail.
TEST(TailItem, TextsForEveryState) {
    const struct {
        TailState state;
        std::optional<TailItem> expected;
    } cases[] = {
        {{false, false, 0, 0, 0}, std::nullopt},
        {{false, false, 0, 0, 1}, TailItem{false, QStringLiteral("Load 1 older message")}},
        {{false, false, 0, 0, 15}, TailItem{false, QStringLiteral("Load 10 older messages")}},
        {{false, false, 0, 2, 15}, TailItem{true, QStringLiteral("Retrieving 2 messages…")}},
        {{false, false, 0, 1, 0}, TailItem{true, QStringLiteral("Retrieving 1 message…")}},
        {{false, true, 3, 0, 5}, TailItem{true, QStringLiteral("Retrieving 3 messages…")}},
        {{true, false, 0, 2, 5}, TailItem{true, QStringLiteral("Looking for older messages…")}},
        // A load-older step with nothing to download looks; it never retrieves 0 messages.
        {{false, true, 0, 0, 0}, TailItem{true, QStringLiteral("Looking for older messages…")}},
        {{false, true, 0, 0, 12}, TailItem{true, QStringLiteral("Looking for older messages…")}},
    };
    for (const auto& c : cases) {
        const std::optional<TailItem> tail = tailItemFor(c.state);
        // ASSERT rather than EXPECT, so a mismatch stops before expected is dereferenced.
        ASSERT_EQ(tail.has_value(), c.expected.has_value());
        if (tail) {
            EXPECT_EQ(tail->text, c.expected->text);
            EXPECT_EQ(tail->spinner, c.expected->spinner);
        }
    }
}

// 25 letters leave 15 older: the tail offers 10, then after one load 20 are shown and it offers
// the remaining 5, then nothing. The header counts all 25 throughout.
TEST_F(ConversationViewTest, ShowsTheTenNewestThenLoadsOlderInTens) {
    world.add(letters(25));
    ConversationView* view = open();
    TranscriptModel& model = *view->model();
    EXPECT_EQ(bubbleCount(model), 10);
    EXPECT_EQ(bubbleIds(model).first(), QStringLiteral("<m16@conv.test>"));
    EXPECT_EQ(bubbleIds(model).last(), QStringLiteral("<m25@conv.test>"));
    EXPECT_EQ(tailText(model), QStringLiteral("Load 10 older messages"));

    // loadOlder finishes asynchronously, so the poll flushes each turn until the model picks up
    // the new bubbles.
    view->loadOlder();
    ASSERT_TRUE(waitUntil([&] {
        view->flushUpdates();
        return bubbleCount(model) == 20 && !view->loadingOlder();
    }));
    EXPECT_EQ(tailText(model), QStringLiteral("Load 5 older messages"));
    view->loadOlder();
    ASSERT_TRUE(waitUntil([&] {
        view->flushUpdates();
        return bubbleCount(model) == 25;
    }));
    EXPECT_FALSE(tailText(model));
    EXPECT_EQ(bubbleIds(model).first(), QStringLiteral("<m1@conv.test>"));
    EXPECT_EQ(view->header()->counts(), QStringLiteral("25 messages · 1 participant"));
}

TEST_F(ConversationViewTest, NewMailJoinsAtTheBottomButFoundHistoryWaits) {
    // Minutes 101 to 112, so the later letter at minute 500 is the newest and the one at minute 1
    // the oldest.
    world.add(letters(12, 100));
    ConversationView* view = open();
    TranscriptModel& model = *view->model();
    ASSERT_EQ(bubbleCount(model), 10);
    // Within the slack means the view is scrolled to the newest end.
    EXPECT_LE(view->transcript()->distanceFromNewestEnd(), TranscriptView::kNewestEndSlack);

    Letter fresh;
    fresh.id = QStringLiteral("fresh");
    fresh.minute = 500;
    world.add({fresh});
    view->flushUpdates();
    EXPECT_EQ(bubbleCount(model), 11);
    EXPECT_EQ(bubbleIds(model).last(), QStringLiteral("<fresh@conv.test>"));
    // Still at the newest end, so the new message is in view.
    EXPECT_LE(view->transcript()->distanceFromNewestEnd(), TranscriptView::kNewestEndSlack);

    // An older message that history loading finds only raises the older count.
    Letter old;
    old.id = QStringLiteral("old");
    old.minute = 1;
    world.add({old});
    view->flushUpdates();
    EXPECT_EQ(bubbleCount(model), 11);
    // Twelve letters minus ten shown left two older; the found one makes three.
    EXPECT_EQ(tailText(model), QStringLiteral("Load 3 older messages"));
}

TEST_F(ConversationViewTest, RetrievingOlderBodiesKeepsTheReadingPosition) {
    // Three older letters whose bodies are not here yet; this account cannot download them, so
    // they arrive when the test puts them in the pool, as a finished download would.
    QList<Letter> all = letters(13);
    for (int i = 0; i < 3; ++i) {
        all[i].envelopeOnly = true;
        all[i].body = QStringLiteral("A longer body for %1.\n\nIt has a second paragraph\nand "
                                     "a third line so it takes some room.")
                          .arg(all[i].id);
    }
    const QList<mail::MessagePtr> made = world.add(all);
    // A short window makes the transcript scroll, which the check on the scroll bar's maximum
    // relies on.
    window.window->resize(900, 420);
    ConversationView* view = open();
    TranscriptView* transcript = view->transcript();
    ASSERT_EQ(bubbleCount(*view->model()), 10);
    EXPECT_EQ(tailText(*view->model()), QStringLiteral("Load 3 older messages"));

    // Read somewhere in the middle: neither at the newest end nor near the top.
    QScrollBar* bar = transcript->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(bar->maximum() / 2);
    // The anchor records a row key and its top, so the row's position can be compared after rows
    // are added above it.
    const std::optional<TranscriptView::Anchor> anchor = transcript->captureAnchor();
    ASSERT_TRUE(anchor);

    view->loadOlder();
    ASSERT_TRUE(waitUntil([&] {
        view->flushUpdates();
        return !view->loadingOlder();
    }));
    // The load finished, but the three bodies are still missing, so the tail reports retrieval
    // instead of disappearing.
    EXPECT_EQ(tailText(*view->model()), QStringLiteral("Retrieving 3 messages…"));
    EXPECT_LT(std::abs(transcript->rowRect(anchor->key).top() - anchor->top), 1.0);

    // The bodies arrive: the records are replaced by complete ones.
    QList<mail::MessagePtr> pool = world.store->pool(ConversationWorld::inboxKey());
    // Each envelope record is swapped at its own index for a complete one with the same uid. The
    // swap is found by pointer identity, and setPool publishes the changed pool.
    for (int i = 0; i < 3; ++i) {
        Letter full = all[i];
        full.envelopeOnly = false;
        const mail::MessagePtr complete = test::makeLetter(full, *made[i]->uid());
        pool.replace(pool.indexOf(made[i]), complete);
    }
    world.store->setPool(ConversationWorld::inboxKey(), pool);
    view->flushUpdates();
    EXPECT_EQ(bubbleCount(*view->model()), 13);
    EXPECT_FALSE(tailText(*view->model()));
    const TranscriptItem& oldest = view->model()->items().first();
    ASSERT_TRUE(oldest.bubble);
    EXPECT_TRUE(oldest.bubble->text.startsWith(QStringLiteral("A longer body for m1.")));
    // The bubble we were reading did not move.
    EXPECT_LT(std::abs(transcript->rowRect(anchor->key).top() - anchor->top), 1.0);
}

// The two oldest letters are envelope-only, but their bodies are in the body cache, so loading
// older shows them without a server and no "Retrieving" tail remains.
TEST_F(ConversationViewTest, CachedBodiesOfOlderMessagesAreShown) {
    QList<Letter> all = letters(12);
    for (int i = 0; i < 2; ++i) {
        all[i].envelopeOnly = true;
        all[i].body = QStringLiteral("Cached body %1").arg(i + 1);
    }
    const QList<mail::MessagePtr> made = world.add(all);
    for (int i = 0; i < 2; ++i) {
        world.cacheBody(all[i], made[i]);
    }
    ConversationView* view = open();
    view->loadOlder();
    ASSERT_TRUE(waitUntil([&] {
        view->flushUpdates();
        return bubbleCount(*view->model()) == 12;
    }));
    EXPECT_EQ(view->model()->items().first().bubble->text, QStringLiteral("Cached body 1"));
    EXPECT_FALSE(tailText(*view->model()));
}

TEST_F(ConversationViewTest, CountsUseTheSingularForOne) {
    world.add(letters(1));
    ConversationView* view = open();
    EXPECT_EQ(view->header()->counts(), QStringLiteral("1 message · 1 participant"));
    EXPECT_EQ(view->header()->title(), QStringLiteral("Ann Archer"));
    EXPECT_EQ(view->participants()->name(), QStringLiteral("Ann Archer"));
    EXPECT_EQ(view->participants()->detail(), QStringLiteral("ann@example.test"));
    EXPECT_FALSE(tailText(*view->model()));
}

TEST_F(ConversationViewTest, HeaderCountsSubjectsAndOtherParticipants) {
    QList<Letter> all = letters(3);
    for (Letter& l : all) {
        // The account's own address is in every To, so only Ann, Bob and cy count as participants:
        // Bob by name, cy by address, and two of them as "+2 others".
        l.to = test::kMe + QStringLiteral(", Bob <bob@example.test>, cy@example.test");
    }
    all[1].subject = QStringLiteral("Budget");
    world.add(all);
    const QList<EmailThread> threads = world.store->threads();
    ASSERT_EQ(threads.size(), 1);
    ConversationView* view = open(threads.first().id());
    EXPECT_EQ(view->header()->title(), QStringLiteral("Ann Archer, Bob, cy@example.test"));
    // One letter has the subject Budget, the others Plans, hence two subjects.
    EXPECT_EQ(view->header()->counts(), QStringLiteral("3 messages · 3 participants · 2 subjects"));
    EXPECT_EQ(view->participants()->name(), QStringLiteral("Ann Archer"));
    EXPECT_EQ(view->participants()->detail(), QStringLiteral("ann@example.test · +2 others"));
    // Grouped by subject, the title is the subject.
    world.store->setConversationGrouping(ConversationGrouping::subject);
    std::optional<QString> plans;
    // The subject-grouped thread for "Plans" is found by scanning, since its id is not built by
    // hand here.
    for (const EmailThread& t : world.store->threads()) {
        if (t.subject() == QStringLiteral("Plans")) {
            plans = t.id();
        }
    }
    ASSERT_TRUE(plans);
    view->setThreadId(*plans);
    EXPECT_EQ(view->header()->title(), QStringLiteral("Plans"));
}

TEST_F(ConversationViewTest, HoveringASubjectDimsTheOthersWhenFocusIsOn) {
    QList<Letter> all = letters(4);
    all[1].subject = QStringLiteral("Budget");
    all[3].subject = QStringLiteral("Budget");
    world.add(all);
    ConversationView* view = open();
    TranscriptView* transcript = view->transcript();
    TranscriptModel& model = *view->model();
    // With all four letters shown there is no tail row, so item rows 0 to 3 are the bubbles m1 to
    // m4, and rows 1 and 3 are the Budget ones.
    ASSERT_EQ(bubbleCount(model), 4);
    // Bubbles start faded, so the opacity checks wait until the fade-in has ended.
    QTest::qWait(TranscriptView::kFadeInMs + 50); // new bubbles have faded in

    const auto opacityOf = [&](int row) {
        return transcript->opacityFor(model.items().at(row));
    };
    const auto hoverRow = [&](int row) {
        const QPoint centre = transcript->bubbleRect(model.items().at(row).key).center().toPoint();
        QTest::mouseMove(transcript->viewport(), centre);
    };
    for (bool focus : {true, false}) {
        SCOPED_TRACE(focus);
        world.store->setFocusMessagesOnHover(focus);
        view->flushUpdates();
        hoverRow(1); // "Budget"
        ASSERT_EQ(transcript->hoveredSubject(), QStringLiteral("Budget"));
        // Dimming animates, so the check waits past its duration.
        QTest::qWait(TranscriptView::kDimMs + 60);
        EXPECT_DOUBLE_EQ(opacityOf(1), 1.0);
        EXPECT_DOUBLE_EQ(opacityOf(3), 1.0);
        if (focus) {
            EXPECT_NEAR(opacityOf(0), TranscriptView::kDimmedOpacity, 0.01);
            EXPECT_NEAR(opacityOf(2), TranscriptView::kDimmedOpacity, 0.01);
        } else {
            EXPECT_DOUBLE_EQ(opacityOf(0), 1.0);
            EXPECT_DOUBLE_EQ(opacityOf(2), 1.0);
        }
        // Leaving the bubbles lifts the dimming again.
        QTest::mouseMove(transcript->viewport(), QPoint(2, 2));
        QTest::qWait(TranscriptView::kDimMs + 60);
        EXPECT_FALSE(transcript->hoveredSubject());
        EXPECT_DOUBLE_EQ(opacityOf(0), 1.0);
    }
}

TEST_F(ConversationViewTest, UnknownThreadIsUnavailable) {
    world.add(letters(2));
    // No letter comes from that address, so the view has no thread to show.
    ConversationView* view = open(QStringLiteral("people:nobody@example.test"));
    EXPECT_TRUE(view->unavailable());
    QWidget* empty = nullptr;
    for (QWidget* w : view->findChildren<QWidget*>()) {
        // The empty state is found by its accessible name, as a screen reader would see it.
        if (w->accessibleName() == QStringLiteral("Conversation unavailable")) {
            empty = w;
        }
    }
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    // Switching to a thread that exists shows it, and the window starts afresh.
    const int generation = view->generation();
    view->setThreadId(ConversationWorld::threadId());
    EXPECT_FALSE(view->unavailable());
    // Switching threads bumps the generation by exactly one, and the two letters show in full.
    EXPECT_EQ(view->generation(), generation + 1);
    EXPECT_EQ(bubbleCount(*view->model()), 2);
}

TEST_F(ConversationViewTest, LoadOlderWithNothingToDownloadLooksForOlderMessages) {
    world.add(letters(3));
    ConversationView* view = open();
    // Loading with no bodies pending shows the searching text with a spinner, and the tail is the
    // first item.
    ConversationViewTestAccess::setLoadingOlder(*view, true, 0);
    EXPECT_EQ(tailText(*view->model()), QStringLiteral("Looking for older messages…"));
    const TranscriptItem& tail = view->model()->items().first();
    ASSERT_TRUE(tail.tail);
    EXPECT_TRUE(tail.tail->spinner);
    ConversationViewTestAccess::setLoadingOlder(*view, false, 0);
    // With three letters all shown, clearing the flag leaves no tail at all.
    EXPECT_FALSE(tailText(*view->model()));
}

TEST_F(ConversationViewTest, BubbleMenuCopiesTheText) {
    QList<Letter> all = letters(1);
    // The leading and trailing spaces are trimmed from the copy, while the inner blank line and
    // the quoted line are kept.
    all[0].body = QStringLiteral("  Lunch at noon?\n\nOn Mon, Ann wrote:\n> old  ");
    world.add(all);
    ConversationView* view = open();
    const mail::MessagePtr message = view->model()->items().last().bubble->message;
    view->runBubbleMenuChoice(QStringLiteral("copy"), message);
    // The plain-text part, trimmed (quotes and all: it is the message as written).
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Lunch at noon?\n\nOn Mon, Ann wrote:\n> old"));
    ASSERT_NE(currentToast(view), nullptr);
    EXPECT_EQ(currentToast(view)->accessibleName(), QStringLiteral("Copied"));
}

// The world's account never connects, so the send fails at once and keeps what was typed.
TEST_F(ConversationViewTest, QuickReplyWithoutASendingAccountSaysSo) {
    world.add(letters(2));
    ConversationView* view = open();
    view->quickReply()->setText(QStringLiteral("Sounds good"));
    view->sendQuickReply();
    ASSERT_TRUE(waitUntil([&] { return currentToast(view) != nullptr; }));
    EXPECT_EQ(currentToast(view)->accessibleName(),
              QStringLiteral("This conversation no longer has a connected sending account."));
    // Nothing was sent, nothing cleared.
    EXPECT_EQ(view->quickReply()->text(), QStringLiteral("Sounds good"));
    EXPECT_FALSE(view->sending());
}

} // namespace
} // namespace wrenlow::app
