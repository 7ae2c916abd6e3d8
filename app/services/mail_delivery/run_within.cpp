/*
 * Races a piece of work against a single-shot timer through one shared completer: pump reports the
 * work's result or error, the timer reports onTimeout's error, and runWithin resumes with
 * whichever arrives first.
 */
#include "app/services/mail_delivery/run_within.h"

#include "platform/async/completer.h"

#include <QCoroFuture>
#include <QTimer>

namespace wrenlow::app {

namespace {

QCoro::Task<> pump(std::function<QCoro::Task<>()> work, platform::Completer<void> done) {
    try {
        co_await work();
        done.complete();
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

} // namespace

QCoro::Task<> runWithin(std::function<QCoro::Task<>()> work, std::chrono::milliseconds limit,
                        std::function<std::exception_ptr()> onTimeout) {
    platform::Completer<void> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout,
                     [done, onTimeout]() mutable { done.completeError(onTimeout()); });
    // The timer lives in this frame, so it is destroyed, and cannot fire, once runWithin has
    // finished.
    timer.start(limit);
    // Eager: runs until its first suspension now, then on its own.
    auto running = pump(std::move(work), done);
    Q_UNUSED(running);
    co_await done.future();
}

} // namespace wrenlow::app
