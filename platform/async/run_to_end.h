#pragma once

// Runs a coroutine to its end on a local event loop and returns its value, for programs that
// drive the asynchronous code from plain code (benchmarks, tests); the application itself
// never blocks on a task. The task's error reaches the caller; a task still running after
// `timeoutMs` fails with "task timed out" (it is abandoned, not cancelled).

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace wrenlow::platform {

template <typename T> T runToEnd(QCoro::Task<T> task, int timeoutMs) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = 0;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    if (!done) {
        throw std::runtime_error("task timed out");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

} // namespace wrenlow::platform
