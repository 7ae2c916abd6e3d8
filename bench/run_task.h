#pragma once

// Runs a coroutine to its end on a local event loop, for benchmark programs that drive the
// asynchronous code from a plain main or a benchmark body. Errors reach the caller; a task
// still running after `timeoutMs` fails with "timed out".

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace wrenlow::bench {

template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 600000) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    bool done = false;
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
    if (error) {
        std::rethrow_exception(error);
    }
    if (!done) {
        throw std::runtime_error("timed out");
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

} // namespace wrenlow::bench
