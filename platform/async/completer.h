#pragma once

#include <QFuture>
#include <QPromise>
#include <exception>
#include <memory>
#include <utility>

namespace wrenlow::platform {

// A pending result that someone else completes. Copies share one state; awaiting `future()`
// (QCoro awaits QFuture directly) yields the value or rethrows the error. Completing twice is
// ignored, so racing completions (a reply and a time-out) are safe.
template <typename T> class Completer {
public:
    Completer() : state_(std::make_shared<State>()) {
        state_->promise.start();
        state_->future = state_->promise.future();
    }

    template <typename U = T> void complete(U&& value) requires(!std::is_void_v<T>) {
        if (state_->done) {
            return;
        }
        state_->done = true;
        state_->promise.addResult(std::forward<U>(value));
        state_->promise.finish();
    }

    void complete() requires std::is_void_v<T> {
        if (state_->done) {
            return;
        }
        state_->done = true;
        state_->promise.finish();
    }

    void completeError(std::exception_ptr error) {
        if (state_->done) {
            return;
        }
        state_->done = true;
        state_->promise.setException(error);
        state_->promise.finish();
    }

    bool isCompleted() const { return state_->done; }
    QFuture<T> future() const { return state_->future; }

private:
    struct State {
        QPromise<T> promise;
        QFuture<T> future;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};

} // namespace wrenlow::platform
