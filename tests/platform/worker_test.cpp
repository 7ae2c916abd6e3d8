/*
 * Tests that runInWorker hands back the function's result and rethrows its own exception type in
 * the awaiting coroutine. It also tests that a Completer delivers only its first completion, or an
 * error, to whoever awaits its future, with all awaiting driven by test::runTask.
 */
#include "platform/async/completer.h"
#include "platform/worker.h"
#include "support/async_test.h"

#include <QTimer>
#include <stdexcept>

using namespace wrenlow;

namespace {

QCoro::Task<int> doubledInWorker(int x) {
    co_return co_await platform::runInWorker([](int v) { return v * 2; }, x);
}

QCoro::Task<int> failingInWorker() {
    co_return co_await platform::runInWorker([]() -> int { throw std::invalid_argument("bad"); });
}

QCoro::Task<QString> awaitCompleter(platform::Completer<QString> c) {
    co_return co_await c.future();
}

} // namespace

TEST(Worker, ReturnsValueAndOriginalError) {
    EXPECT_EQ(test::runTask(doubledInWorker(21)), 42);
    EXPECT_THROW(test::runTask(failingInWorker()), std::invalid_argument);
}

TEST(Completer, CompletesOnceFromTheEventLoop) {
    platform::Completer<QString> c;
    QTimer::singleShot(10, [c]() mutable {
        c.complete(QStringLiteral("first"));
        // The second completion is ignored, and the awaiter sees first.
        c.complete(QStringLiteral("second"));
    });
    EXPECT_EQ(test::runTask(awaitCompleter(c)), QStringLiteral("first"));
}

TEST(Completer, CarriesErrors) {
    platform::Completer<QString> c;
    // Completed with an error before anyone awaits; awaiting later still rethrows it.
    c.completeError(std::make_exception_ptr(std::runtime_error("lost")));
    EXPECT_THROW(test::runTask(awaitCompleter(c)), std::runtime_error);
}
