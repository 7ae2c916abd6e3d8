#pragma once

#include "platform/async/run_to_end.h"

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
    return platform::runToEnd(std::move(task), timeoutMs);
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
