// The back dispatcher's rules: newest handler first, the fallback last, a press absorbed while
// another is being handled, entries gone meanwhile skipped, and a failing handler leaving the
// dispatcher ready.
#include "app/ui/back_navigation/app_back_dispatcher.h"
#include "platform/async/completer.h"
#include "support/async_test.h"

#include <QCoroFuture>
#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

namespace wrenlow::app {
namespace {

using test::runTask;

// A handler that records its turn and answers `result`.
AppBackDispatcher::Handler recorder(QStringList& log, QString name, bool result) {
    // Wraps a synchronous answer as a handler; the log is captured by reference and must outlive
    // every dispatch that uses it.
    return AppBackDispatcher::immediate([&log, name, result] {
        log.append(name);
        return result;
    });
}

// Lets a handler stay pending until its Completer is completed, keeping a dispatch suspended in
// between.
QCoro::Task<bool> waitFor(QFuture<bool> answer) {
    co_return co_await answer;
}

// The unreachable co_return makes this a coroutine, so the exception travels with the task and is
// rethrown to whoever awaits it.
QCoro::Task<bool> fail() {
    throw std::runtime_error("handler broke");
    co_return false;
}

TEST(AppBackDispatcher, AsksTheNewestHandlerFirstAndStopsAtTheFirstThatTakesIt) {
    struct Case {
        const char* name;
        QList<bool> answers; // in registration order
        bool withFallback;
        bool fallbackAnswer;
        QStringList expectedOrder;
        bool expectedResult;
    };
    // Answers are listed oldest first but asked newest first. For "older takes it", h1 answers
    // false and is asked first, then h0 answers true and ends the dispatch, so the log is h1, h0
    // and the fallback never runs.
    const QList<Case> cases = {
        {"newest takes it", {false, true}, true, true, {"h1"}, true},
        {"older takes it after the newest declines",
         {true, false},
         true,
         false,
         {"h1", "h0"},
         true},
        {"nobody: the fallback answers",
         {false, false},
         true,
         true,
         {"h1", "h0", "fallback"},
         true},
        {"nobody and the fallback declines", {false}, true, false, {"h0", "fallback"}, false},
        {"nobody and no fallback", {false, false}, false, false, {"h1", "h0"}, false},
        {"no handler at all", {}, true, true, {"fallback"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppBackDispatcher dispatcher;
        QStringList log;
        std::vector<AppBackDispatcher::EntryPtr> entries;
        for (int i = 0; i < c.answers.size(); ++i) {
            entries.push_back(
                dispatcher.add(recorder(log, QStringLiteral("h%1").arg(i), c.answers[i])));
        }
        // An empty Handler means no fallback, so when every handler declines the result is false.
        const bool result = runTask(dispatcher.dispatch(
            c.withFallback ? recorder(log, QStringLiteral("fallback"), c.fallbackAnswer)
                           : AppBackDispatcher::Handler{}));
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(log, c.expectedOrder);
        // The dispatching flag must be clear again after each completed press.
        EXPECT_FALSE(dispatcher.dispatching());
    }
}

TEST(AppBackDispatcher, APressWhileAnotherIsHandledIsAbsorbed) {
    AppBackDispatcher dispatcher;
    platform::Completer<bool> slow;
    int calls = 0;
    dispatcher.add([&slow, &calls] {
        ++calls;
        return waitFor(slow.future());
    });
    // The first press suspends inside the handler waiting on slow, so the dispatcher stays in its
    // dispatching state.
    QCoro::Task<bool> first = dispatcher.dispatch();
    EXPECT_TRUE(dispatcher.dispatching());
    // The second press reports handled at once and asks nobody, not even its fallback.
    QStringList fallbackLog;
    EXPECT_TRUE(runTask(dispatcher.dispatch(recorder(fallbackLog, QStringLiteral("fb"), false))));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fallbackLog.isEmpty());
    // Completing the future resumes the first press, which then reports the handler's true.
    slow.complete(true);
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_FALSE(dispatcher.dispatching());
    // Ready again: the next press reaches the handler.
    QCoro::Task<bool> third = dispatcher.dispatch();
    // The count rises before runTask runs the task, so dispatch reaches the handler as soon as it
    // is called.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(runTask(std::move(third)));
}

TEST(AppBackDispatcher, SkipsAnEntryRemovedWhileAnEarlierHandlerRuns) {
    AppBackDispatcher dispatcher;
    QStringList log;
    const AppBackDispatcher::EntryPtr oldest =
        dispatcher.add(recorder(log, QStringLiteral("oldest"), false));
    const AppBackDispatcher::EntryPtr middle =
        dispatcher.add(recorder(log, QStringLiteral("middle"), true));
    platform::Completer<bool> newestAnswer;
    dispatcher.add([&log, &newestAnswer] {
        log.append(QStringLiteral("newest"));
        return waitFor(newestAnswer.future());
    });
    // The press asks the newest handler first and suspends there, waiting on newestAnswer.
    QCoro::Task<bool> press = dispatcher.dispatch(recorder(log, QStringLiteral("fallback"), true));
    // While the newest handler waits, the middle one goes away (its screen closed).
    dispatcher.remove(middle);
    EXPECT_FALSE(middle->registered());
    newestAnswer.complete(false);
    // Middle would have answered true; because it was removed meanwhile it is skipped, oldest
    // declines and the fallback answers true.
    EXPECT_TRUE(runTask(std::move(press)));
    EXPECT_EQ(log, QStringList({QStringLiteral("newest"), QStringLiteral("oldest"),
                                QStringLiteral("fallback")}));
}

TEST(AppBackDispatcher, UpdateReplacesOnlyARegisteredHandler) {
    AppBackDispatcher dispatcher;
    QStringList log;
    const AppBackDispatcher::EntryPtr entry =
        dispatcher.add(recorder(log, QStringLiteral("old"), true));
    // update swaps the handler of an entry still registered, so only "new" answers the next press.
    dispatcher.update(entry, recorder(log, QStringLiteral("new"), true));
    EXPECT_TRUE(runTask(dispatcher.dispatch()));
    EXPECT_EQ(log, QStringList{QStringLiteral("new")});
    dispatcher.remove(entry);
    // After removal, update neither runs the handler nor re-adds it: the count stays 0 and a press
    // with no fallback answers false.
    dispatcher.update(entry, recorder(log, QStringLiteral("late"), true));
    EXPECT_EQ(dispatcher.entryCount(), 0);
    EXPECT_FALSE(runTask(dispatcher.dispatch()));
    EXPECT_EQ(log, QStringList{QStringLiteral("new")});
}

TEST(AppBackDispatcher, AFailingHandlerPassesItsErrorOnAndLeavesTheDispatcherReady) {
    AppBackDispatcher dispatcher;
    QStringList log;
    dispatcher.add(recorder(log, QStringLiteral("older"), true));
    // Added last, the broken handler is asked first; its exception ends the dispatch before
    // "older" is reached.
    const AppBackDispatcher::EntryPtr broken = dispatcher.add([] { return fail(); });
    EXPECT_THROW(runTask(dispatcher.dispatch()), std::runtime_error);
    EXPECT_FALSE(dispatcher.dispatching());
    EXPECT_TRUE(log.isEmpty()); // the error ended the dispatch
    dispatcher.remove(broken);
    // With the broken entry gone, the same dispatcher works again and "older" answers.
    EXPECT_TRUE(runTask(dispatcher.dispatch()));
    EXPECT_EQ(log, QStringList{QStringLiteral("older")});

    // A failing fallback likewise.
    AppBackDispatcher other;
    // An exception from the fallback also reaches the caller and leaves dispatching cleared.
    EXPECT_THROW(runTask(other.dispatch([] { return fail(); })), std::runtime_error);
    EXPECT_FALSE(other.dispatching());
}

TEST(AppBackDispatcher, TheModalHandlerIsAskedBeforeEveryScreen) {
    AppBackDispatcher dispatcher;
    QStringList log;
    dispatcher.add(recorder(log, QStringLiteral("screen"), true));
    bool sheetOpen = true;
    // The modal handler is asked before all registered handlers; this one answers true only once,
    // the press that closes the sheet.
    dispatcher.setModalHandler(AppBackDispatcher::immediate([&log, &sheetOpen] {
        log.append(QStringLiteral("sheet"));
        const bool closed = sheetOpen;
        sheetOpen = false;
        return closed;
    }));
    // First press: the sheet closes and the screen is not asked. Second press: the sheet declines,
    // so the screen answers.
    EXPECT_TRUE(runTask(dispatcher.dispatch()));
    EXPECT_TRUE(runTask(dispatcher.dispatch()));
    EXPECT_EQ(log, QStringList({QStringLiteral("sheet"), QStringLiteral("sheet"),
                                QStringLiteral("screen")}));
}

} // namespace
} // namespace wrenlow::app
