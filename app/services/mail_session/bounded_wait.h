#pragma once

#include "mail/net/net_errors.h"
#include "platform/async/completer.h"
#include "platform/async/spawn.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QTimer>
#include <chrono>

namespace wrenlow::app {

// An operation of the session took longer than its overall limit. A time-out, like the
// transport's own: retrying later may help.
class MailOperationTimeout : public mail::net::ConnectionTimeout {
public:
    using mail::net::ConnectionTimeout::ConnectionTimeout;
};

namespace detail {
template <typename T> QCoro::Task<> pumpInto(QCoro::Task<T> task, platform::Completer<T> done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            done.complete();
        } else {
            done.complete(co_await std::move(task));
        }
    } catch (...) {
        done.completeError(std::current_exception());
    }
}
} // namespace detail

// Awaits `task` and hands back its error instead of throwing it. g++ 12 destroys the
// temporaries of a co_await expression twice when an exception leaves it, so a call whose
// arguments are temporaries with destructors (closures, strings) is awaited through this and
// its error rethrown in a statement of its own.
struct TaskOutcome {
    std::exception_ptr error; // null on success
};
inline QCoro::Task<TaskOutcome> errorOf(QCoro::Task<> task) {
    TaskOutcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Awaits `task` for at most `limit`; afterwards fails with MailOperationTimeout("<what> timed
// out"). The task itself keeps running to its own end (its transport time-out bounds it).
template <typename T>
QCoro::Task<T> boundedWait(QCoro::Task<T> task, std::chrono::milliseconds limit, QString what) {
    platform::Completer<T> done;
    platform::spawn(detail::pumpInto<T>(std::move(task), done), what);
    QTimer::singleShot(limit, [done, what]() mutable {
        done.completeError(
            std::make_exception_ptr(MailOperationTimeout(what + QStringLiteral(" timed out"))));
    });
    auto future = done.future();
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

} // namespace wrenlow::app
