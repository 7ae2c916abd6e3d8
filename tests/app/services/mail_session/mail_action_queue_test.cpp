// Ordering and error isolation of the session's action queue.
#include "app/services/mail_session/mail_action_queue.h"
#include "support/async_test.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

using Log = std::shared_ptr<QStringList>;

// Records its name; the first action waits for `gate` so the rest pile up behind it.
QCoro::Task<QString> step(Log log, QString name, std::optional<platform::Completer<void>> gate,
                          bool fail) {
    // The name is logged before the gate is awaited, so the log records the order in which actions
    // started, not the order in which they finished.
    log->append(name);
    if (gate) {
        co_await gate->future();
    }
    if (fail) {
        throw Error(name + QStringLiteral(" failed"));
    }
    co_return name;
}

// The queue receives a factory rather than a started task, so the step coroutine begins only when
// the queue calls it. The lambda copies its captures, so each call of the factory gets its own
// arguments.
std::function<QCoro::Task<QString>()> action(Log log, QString name,
                                             std::optional<platform::Completer<void>> gate = {},
                                             bool fail = false) {
    return [log, name, gate, fail]() {
        return step(log, name, gate, fail);
    };
}

// A failure becomes its user text in the same list as the successful names. One shared list
// therefore records every outcome in completion order.
QCoro::Task<> collect(QCoro::Task<QString> task, std::shared_ptr<QStringList> results) {
    try {
        results->append(co_await std::move(task));
    } catch (const Error& e) {
        results->append(e.userText());
    }
}

struct OrderCase {
    const char* name;
    QString queued; // letters queued behind the running "A": lower case = back, upper = front
    QString expected;
};

class MailActionQueueOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MailActionQueueOrder, RunsOneAtATimeWithFrontOfQueuePriority) {
    const OrderCase& c = GetParam();
    MailActionQueue queue;
    auto log = std::make_shared<QStringList>();
    auto results = std::make_shared<QStringList>();
    platform::Completer<void> gate;
    // Holds every collecting task for the whole test, so none is destroyed while the queue still
    // runs actions.
    std::vector<QCoro::Task<>> running;
    running.push_back(
        collect(queue.run(action(log, QStringLiteral("A"), gate), MailActionQueue::Position::back),
                results));
    // Trace for "mixed" (bCdE): behind the running A, the waiting list grows B, then C B, then C B
    // D, then E C B D. When the gate opens, the log reads AECBD.
    for (QChar letter : c.queued) {
        const auto position =
            letter.isUpper() ? MailActionQueue::Position::front : MailActionQueue::Position::back;
        running.push_back(
            collect(queue.run(action(log, QString(letter.toUpper())), position), results));
    }
    // Every later action has been queued, but A is still parked on the gate, so none of them may
    // have logged yet.
    EXPECT_EQ(log->join(QString()), QStringLiteral("A")) << "nothing starts beside the running one";
    gate.complete();
    // Waits for one result per queued letter plus one for A.
    ASSERT_TRUE(test::waitUntil([&] { return results->size() == c.queued.size() + 1; }));
    EXPECT_EQ(log->join(QString()), c.expected);
    EXPECT_FALSE(queue.isDraining());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailActionQueueOrder,
    ::testing::Values(OrderCase{"backOnly", QStringLiteral("bcd"), QStringLiteral("ABCD")},
                      OrderCase{"frontJumpsBack", QStringLiteral("bC"), QStringLiteral("ACB")},
                      OrderCase{"frontsLastInFirstOut", QStringLiteral("BCD"),
                                QStringLiteral("ADCB")},
                      OrderCase{"mixed", QStringLiteral("bCdE"), QStringLiteral("AECBD")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailActionQueue, AFailingActionFailsOnlyItsOwnCaller) {
    MailActionQueue queue;
    auto log = std::make_shared<QStringList>();
    auto results = std::make_shared<QStringList>();
    // A throws after logging. B must still run, and its caller still receives "B", while only A's
    // caller sees the failure text.
    auto a = collect(
        queue.run(action(log, QStringLiteral("A"), {}, true), MailActionQueue::Position::back),
        results);
    auto b = collect(queue.run(action(log, QStringLiteral("B")), MailActionQueue::Position::back),
                     results);
    ASSERT_TRUE(test::waitUntil([&] { return results->size() == 2; }));
    EXPECT_EQ(*results, (QStringList{QStringLiteral("A failed"), QStringLiteral("B")}));
}

TEST(MailActionQueue, DestroyingTheQueueFailsActionsThatNeverStarted) {
    auto log = std::make_shared<QStringList>();
    auto results = std::make_shared<QStringList>();
    platform::Completer<void> gate;
    std::vector<QCoro::Task<>> running;
    {
        // The queue exists only inside this block. Leaving the block destroys it while A is parked
        // on the gate and B has not started.
        MailActionQueue queue;
        running.push_back(collect(
            queue.run(action(log, QStringLiteral("A"), gate), MailActionQueue::Position::back),
            results));
        running.push_back(collect(
            queue.run(action(log, QStringLiteral("B")), MailActionQueue::Position::back), results));
    }
    // B never began, so its caller fails first with the closing text while A is still waiting on
    // the gate.
    ASSERT_TRUE(test::waitUntil([&] { return results->size() == 1; }));
    EXPECT_EQ(results->first(), QStringLiteral("The mail session was closed."));
    // A had already started, so the queue's destruction does not fail it. Completing the gate lets
    // A finish, and its name arrives as the second result.
    gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return results->size() == 2; }));
    EXPECT_EQ(*log, QStringList{QStringLiteral("A")}) << "B never ran";
}

} // namespace
