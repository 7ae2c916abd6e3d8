/*
 * Keeps pending actions in a state block shared by the queue and one draining coroutine: enqueue
 * adds an entry and starts drain when none runs, drain pops and awaits entries one at a time until
 * the deque empties or the queue is disposed, and the destructor marks the state disposed and
 * fails what is still waiting.
 */
#include "app/services/mail_session/mail_action_queue.h"

#include "platform/async/spawn.h"

namespace wrenlow::app {

MailActionQueue::MailActionQueue() : state_(std::make_shared<State>()) {}

MailActionQueue::~MailActionQueue() {
    // Setting disposed first makes a running drain stop at its next check and makes a later
    // enqueue fail at once.
    state_->disposed = true;
    abandonPending(std::make_exception_ptr(Error(QStringLiteral("The mail session was closed."))));
}

void MailActionQueue::abandonPending(std::exception_ptr error) {
    // The entries are taken out before any abandon callback runs, so the loop walks a list nothing
    // else can change.
    auto entries = std::move(state_->entries);
    state_->entries.clear();
    for (auto& entry : entries) {
        entry.abandon(error);
    }
}

void MailActionQueue::enqueue(Entry entry, Position position) {
    if (state_->disposed) {
        entry.abandon(
            std::make_exception_ptr(Error(QStringLiteral("The mail session was closed."))));
        return;
    }
    if (position == Position::front) {
        state_->entries.push_front(std::move(entry));
    } else {
        state_->entries.push_back(std::move(entry));
    }
    // The draining flag keeps a single drain coroutine alive; drain clears it when its loop ends.
    if (!state_->draining) {
        state_->draining = true;
        platform::spawn(drain(state_), QStringLiteral("mail queue"));
    }
}

QCoro::Task<> MailActionQueue::drain(std::shared_ptr<State> state) {
    // The state is shared with this coroutine, so the queue may go away while an action runs.
    while (!state->entries.empty() && !state->disposed) {
        Entry entry = std::move(state->entries.front());
        state->entries.pop_front();
        co_await entry.start(); // errors go to the entry's own caller
    }
    state->draining = false;
}

} // namespace wrenlow::app
