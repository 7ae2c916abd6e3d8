#pragma once

#include <QCoroTask>
#include <chrono>
#include <exception>
#include <functional>

namespace wrenlow::app {

// Runs `work` and waits for it at most `limit`; past the limit fails with `onTimeout()`'s error
// and stops waiting (the work itself runs on to its own end, detached, keeping its callable
// alive). An error of `work` is rethrown as it is.
QCoro::Task<> runWithin(std::function<QCoro::Task<>()> work, std::chrono::milliseconds limit,
                        std::function<std::exception_ptr()> onTimeout);

} // namespace wrenlow::app
