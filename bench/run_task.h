#pragma once

// Runs a coroutine to its end from a benchmark's plain main or body (platform::runToEnd with
// a limit long enough for the largest corpora).

#include "platform/async/run_to_end.h"

namespace wrenlow::bench {

template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 600000) {
    return platform::runToEnd(std::move(task), timeoutMs);
}

} // namespace wrenlow::bench
