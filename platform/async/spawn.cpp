#include "platform/async/spawn.h"

#include "platform/error.h"
#include "platform/log.h"

namespace wrenlow::platform {

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString what, QString prefix) {
    try {
        co_await std::move(task);
    } catch (...) {
        logLine(prefix + what + QStringLiteral(" failed: ") + errorText(std::current_exception()));
    }
}

} // namespace

void spawn(QCoro::Task<> task, QString what, QString prefix) {
    // The returned task is eager and owns its frame until it completes.
    auto running = guarded(std::move(task), std::move(what), std::move(prefix));
    Q_UNUSED(running);
}

} // namespace wrenlow::platform
