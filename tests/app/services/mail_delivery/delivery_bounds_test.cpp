/*
 * Checks the time-bounded delivery helpers with hand-driven steps instead of a server. Gate turns
 * a step into a coroutine that waits on a Completer, which the test fires, fails or leaves
 * pending, and it counts how often the step started. LostSource records the connection-lost
 * callbacks the helper subscribes with and notes when it unsubscribes.
 * deliverWithDisposableTransport is driven through each way a delivery can end, and
 * sendWithBoundedSentCopy is checked to keep the Sent copy out of the send's result.
 */
#include "app/services/mail_delivery/mail_delivery.h"
#include "app/services/mail_delivery/mail_delivery_errors.h"
#include "platform/async/completer.h"
#include "support/async_test.h"

#include <QCoroFuture>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wrenlow;
using namespace wrenlow::app;

namespace {

class OtherFailure : public Error {
public:
    // Its user text is what the tests compare against when an error should pass through unchanged.
    OtherFailure() : Error(QStringLiteral("550 mailbox unavailable")) {}
};

// A step the test completes (or never completes) by hand.
struct Gate {
    platform::Completer<void> done;
    int started = 0;
    std::function<QCoro::Task<>()> step() {
        // Each call of the returned function counts a start and waits on the same completer, so
        // completing it before the step starts lets the step finish at once.
        return [this] {
            ++started;
            return wait(done);
        };
    }
    // The completer is a by-value coroutine parameter, so the coroutine frame holds its own copy
    // instead of referring to the Gate member.
    static QCoro::Task<> wait(platform::Completer<void> done) { co_await done.future(); }
};

// A hand-fired connection-lost source.
struct LostSource {
    ConnectionLostEvents::OnLost onLost;
    ConnectionLostEvents::OnError onError;
    bool unsubscribed = false;
    ConnectionLostEvents events() {
        // The helper hands over its handlers when it subscribes, and the test calls them later to
        // fire the events; the returned unsubscribe only raises the flag.
        return ConnectionLostEvents([this](auto lost, auto error) {
            onLost = std::move(lost);
            onError = std::move(error);
            return ConnectionLostEvents::Unsubscribe([this] { unsubscribed = true; });
        });
    }
};

// Runs the task and returns true only if it throws E; any other exception, or a normal finish,
// adds a test failure.
template <typename E> bool failsWith(QCoro::Task<> task) {
    try {
        test::runTask(std::move(task));
    } catch (const E&) {
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
        return false;
    }
    ADD_FAILURE() << "no error";
    return false;
}

} // namespace

TEST(DeliverWithDisposableTransport, OutcomesAndTearDown) {
    enum class Event { deliverOk, deliverFails, lost, sourceError, silence };
    struct Case {
        const char* name;
        Event event;
        const char* expectedError; // nullptr: success
    };
    const std::vector<Case> cases = {
        {"delivered", Event::deliverOk, nullptr},
        {"delivery error passes unchanged", Event::deliverFails, "550 mailbox unavailable"},
        {"connection lost first", Event::lost,
         "The mail server closed the connection before confirming delivery. Delivery status is "
         "unknown\u2014check Sent before trying again."},
        {"error of the event source", Event::sourceError, "550 mailbox unavailable"},
        {"no answer within the limit", Event::silence,
         "The server did not confirm delivery in time. Delivery status is unknown\u2014check Sent "
         "before trying again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate deliver;
        Gate dispose;
        // Tear-down is completed up front, so each case measures only the delivery outcome.
        dispose.done.complete();
        LostSource source;
        QList<std::exception_ptr> cleanupErrors;
        // The connection-lost, source-error and silence cases never complete deliver, so only
        // those events or the two time limits can end the task.
        auto task = deliverWithDisposableTransport(
            dispose.step(), source.events(), deliver.step(),
            [&cleanupErrors](std::exception_ptr e) { cleanupErrors.append(e); }, 150ms, 1s);
        switch (c.event) {
        case Event::deliverOk:
            deliver.done.complete();
            break;
        case Event::deliverFails:
            deliver.done.completeError(std::make_exception_ptr(OtherFailure()));
            break;
        case Event::lost:
            source.onLost();
            source.onLost(); // a second event changes nothing
            break;
        case Event::sourceError:
            source.onError(std::make_exception_ptr(OtherFailure()));
            break;
        case Event::silence:
            break;
        }
        QString error;
        try {
            test::runTask(std::move(task), 5000);
        } catch (const Error& e) {
            error = e.userText();
        }
        EXPECT_EQ(error, c.expectedError ? QString::fromUtf8(c.expectedError) : QString());
        // Whatever the outcome, tear-down started exactly once, the event source was unsubscribed
        // and nothing was reported as a cleanup problem.
        EXPECT_EQ(dispose.started, 1);
        EXPECT_TRUE(source.unsubscribed);
        EXPECT_TRUE(cleanupErrors.isEmpty());
        // A late completion of the delivery is ignored.
        deliver.done.complete();
    }
}

TEST(DeliverWithDisposableTransport, CleanupProblemsAreReportedNotThrown) {
    // Tear-down that fails, and one that never finishes.
    for (const bool hangs : {false, true}) {
        SCOPED_TRACE(hangs ? "hangs" : "fails");
        Gate deliver;
        deliver.done.complete();
        Gate dispose;
        // In the hanging case dispose is never completed, so only a time limit can end the
        // tear-down.
        if (!hangs) {
            dispose.done.completeError(std::make_exception_ptr(OtherFailure()));
        }
        QStringList cleanupErrors;
        test::runTask(deliverWithDisposableTransport(
                          dispose.step(), ConnectionLostEvents(), deliver.step(),
                          [&](std::exception_ptr e) { cleanupErrors.append(errorText(e)); }, 1s,
                          100ms),
                      5000);
        // Either way the task itself returns normally and exactly one problem reaches the
        // callback; only the text of the failure case is fixed here.
        ASSERT_EQ(cleanupErrors.size(), 1);
        if (!hangs) {
            EXPECT_EQ(cleanupErrors[0], QStringLiteral("550 mailbox unavailable"));
        }
    }
}

TEST(SendWithBoundedSentCopy, SentCopyNeverDelaysOrFailsTheSend) {
    // A copy that never finishes: the send completes at once, the time-out is reported later.
    Gate deliver;
    deliver.done.complete();
    Gate slowCopy;
    QList<std::exception_ptr> errors;
    // The copy never completes, yet the send must still return, and no error is reported at that
    // point.
    test::runTask(sendWithBoundedSentCopy(
                      deliver.step(), [&](std::exception_ptr e) { errors.append(e); },
                      slowCopy.step(), 100ms),
                  5000);
    EXPECT_EQ(slowCopy.started, 1);
    EXPECT_TRUE(errors.isEmpty());
    // The next send is not held up by the running copy.
    Gate nextDeliver;
    nextDeliver.done.complete();
    test::runTask(sendWithBoundedSentCopy(nextDeliver.step(), [](std::exception_ptr) {}), 5000);
    // The bounded copy's time-out arrives afterwards through the first send's callback.
    EXPECT_TRUE(test::waitUntil([&] { return errors.size() == 1; }, 5000));

    // A copy that fails: its error goes to the callback only.
    Gate failingCopy;
    // The failed copy's error reaches only the callback, after the send has already returned.
    failingCopy.done.completeError(std::make_exception_ptr(OtherFailure()));
    QStringList texts;
    test::runTask(sendWithBoundedSentCopy(
                      deliver.step(), [&](std::exception_ptr e) { texts.append(errorText(e)); },
                      failingCopy.step()),
                  5000);
    EXPECT_TRUE(test::waitUntil([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(texts, QStringList{QStringLiteral("550 mailbox unavailable")});
}

TEST(SendWithBoundedSentCopy, FailedDeliveryMakesNoCopy) {
    Gate deliver;
    deliver.done.completeError(std::make_exception_ptr(OtherFailure()));
    Gate copy;
    EXPECT_TRUE(failsWith<OtherFailure>(sendWithBoundedSentCopy(
        deliver.step(), [](std::exception_ptr) {}, copy.step())));
    // The delivery error propagates unchanged and the copy step is never started.
    EXPECT_EQ(copy.started, 0);
}
