#pragma once

#include "platform/async/completer.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <deque>
#include <functional>
#include <memory>

namespace wrenlow::mail::client {

// A first-in, first-out async lock: one protocol conversation at a time on a connection whose
// state (the selected mailbox) the next command depends on.
class OperationLock {
public:
    class Hold {
    public:
        Hold() = default;
        explicit Hold(std::shared_ptr<OperationLock> lock) : lock_(std::move(lock)) {}
        Hold(Hold&& other) noexcept : lock_(std::move(other.lock_)) {}
        Hold& operator=(Hold&& other) noexcept {
            release();
            lock_ = std::move(other.lock_);
            return *this;
        }
        ~Hold() { release(); }
        void release() {
            if (lock_) {
                lock_->release();
                lock_.reset();
            }
        }

    private:
        std::shared_ptr<OperationLock> lock_;
    };

    static QCoro::Task<Hold> acquire(std::shared_ptr<OperationLock> lock) {
        if (!lock->busy_) {
            lock->busy_ = true;
            co_return Hold(lock);
        }
        platform::Completer<void> turn;
        lock->waiters_.push_back(turn);
        co_await turn.future(); // ownership is handed over by release()
        co_return Hold(lock);
    }

    // Called whenever the lock falls free with nobody waiting.
    void setOnFree(std::function<void()> onFree) { onFree_ = std::move(onFree); }
    bool busy() const { return busy_; }

private:
    void release() {
        if (waiters_.empty()) {
            busy_ = false;
            if (onFree_) {
                onFree_();
            }
            return;
        }
        auto next = waiters_.front();
        waiters_.pop_front();
        next.complete();
    }

    bool busy_ = false;
    std::deque<platform::Completer<void>> waiters_;
    std::function<void()> onFree_;
};

} // namespace wrenlow::mail::client
