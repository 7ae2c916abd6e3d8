#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <type_traits>
#include <utility>

namespace wrenlow::platform {

// Runs a pure function on the background worker. The arguments are copied (or moved) into
// the job, so nothing is shared with the caller; the result comes back as a new value.
template <typename Fn, typename... Args>
auto runInWorker(Fn fn, Args... args) -> QCoro::Task<std::invoke_result_t<Fn, Args...>> {
    using R = std::invoke_result_t<Fn, Args...>;
    QFuture<R> future = QtConcurrent::run(std::move(fn), std::move(args)...);
    try {
        if constexpr (std::is_void_v<R>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    } catch (const QUnhandledException& wrapped) {
        // QtConcurrent wraps non-QException errors; give callers the original one.
        if (wrapped.exception()) {
            std::rethrow_exception(wrapped.exception());
        }
        throw;
    }
}

} // namespace wrenlow::platform
