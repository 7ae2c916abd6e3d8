#pragma once

#include "platform/async/completer.h"
#include "platform/error.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

namespace wrenlow::app {

// A double-ended queue of pending actions worked off one at a time: each action is awaited
// before the next starts, an action's error reaches only its own caller, and a front-of-queue
// action runs right after the current one (several queued meanwhile run last in, first out).
// Destroying the queue fails the actions that never started.
class MailActionQueue {
public:
    enum class Position { front, back };

    MailActionQueue();
    ~MailActionQueue();
    MailActionQueue(const MailActionQueue&) = delete;
    MailActionQueue& operator=(const MailActionQueue&) = delete;

    // Queues `action` and completes with its result or error. The action object is kept until
    // it has run.
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> action, Position position) {
        platform::Completer<T> completer;
        enqueue(Entry{[action = std::move(action), completer]() {
                          return runAndComplete<T>(action, completer);
                      },
                      [completer](std::exception_ptr error) mutable {
                          completer.completeError(error);
                      }},
                position);
        auto future = completer.future();
        if constexpr (std::is_void_v<T>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    }

    bool isDraining() const { return state_->draining; }
    int pendingCount() const { return int(state_->entries.size()); }
    // Fails every action that has not started with `error` (the running one finishes).
    void abandonPending(std::exception_ptr error);

private:
    struct Entry {
        std::function<QCoro::Task<>()> start;
        std::function<void(std::exception_ptr)> abandon;
    };
    struct State {
        std::deque<Entry> entries;
        bool draining = false;
        bool disposed = false;
    };

    template <typename T>
    static QCoro::Task<> runAndComplete(std::function<QCoro::Task<T>()> action,
                                        platform::Completer<T> completer) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await action();
                completer.complete();
            } else {
                completer.complete(co_await action());
            }
        } catch (...) {
            completer.completeError(std::current_exception());
        }
    }

    void enqueue(Entry entry, Position position);
    static QCoro::Task<> drain(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace wrenlow::app
