#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace wrenlow::test {

// Runs the event loop until `task` finishes and returns its value (or rethrows its error).
// Fails the test with an exception when it takes longer than `timeoutMs`.
template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 30000) {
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

// Spins the event loop until `predicate` holds or `timeoutMs` passes; returns the predicate.
template <typename P> bool waitUntil(P predicate, int timeoutMs = 10000) {
    QEventLoop loop;
    QTimer poll;
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) {
            loop.quit();
        }
    });
    if (predicate()) {
        return true;
    }
    poll.start(5);
    loop.exec();
    return predicate();
}

} // namespace wrenlow::test
