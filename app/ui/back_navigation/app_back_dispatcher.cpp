/*
 * Keeps the back handlers in registration order and runs a back press through them as a coroutine.
 * dispatch asks the modal handler, then each still-registered entry newest first, then the
 * fallback, and stops at the first that answers true. A dispatching flag, held for the whole run
 * by a scope guard, makes a press that arrives mid-dispatch return true at once. press starts a
 * dispatch through platform::spawn without waiting for it, and immediate wraps a synchronous
 * answer as a Handler task.
 */
#include "app/ui/back_navigation/app_back_dispatcher.h"

#include "platform/async/spawn.h"

#include <algorithm>

namespace wrenlow::app {

namespace {

// Turns a synchronous answer into a finished task; an empty function counts as not handled.
QCoro::Task<bool> answer(std::function<bool()> handler) {
    co_return handler ? handler() : false;
}

// Clears the dispatching flag however the dispatch ends (a handler may throw).
struct DispatchingScope {
    explicit DispatchingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~DispatchingScope() { flag_ = false; }
    DispatchingScope(const DispatchingScope&) = delete;
    DispatchingScope& operator=(const DispatchingScope&) = delete;
    bool& flag_;
};

// Takes the fallback by value, so it lives in the coroutine frame for the whole dispatch even when
// press passes a temporary.
QCoro::Task<> dispatchUnawaited(AppBackDispatcher* dispatcher,
                                AppBackDispatcher::Handler fallback) {
    co_await dispatcher->dispatch(std::move(fallback));
}

} // namespace

AppBackDispatcher& AppBackDispatcher::instance() {
    static AppBackDispatcher dispatcher;
    return dispatcher;
}

AppBackDispatcher::EntryPtr AppBackDispatcher::add(Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->handler_ = std::move(handler);
    entries_.push_back(entry);
    return entry;
}

// A removed or null entry is ignored and keeps whatever handler it had.
void AppBackDispatcher::update(const EntryPtr& entry, Handler handler) {
    if (entry && entry->registered_) {
        entry->handler_ = std::move(handler);
    }
}

// The flag is cleared before erasing because a running dispatch still holds this pointer in its
// snapshot and skips the entry by this flag.
void AppBackDispatcher::remove(const EntryPtr& entry) {
    if (!entry) {
        return;
    }
    entry->registered_ = false;
    std::erase(entries_, entry);
}

void AppBackDispatcher::press(Handler fallback) {
    platform::spawn(dispatchUnawaited(this, std::move(fallback)), QStringLiteral("back navigation"),
                    QStringLiteral("wrenlow: "));
}

AppBackDispatcher::Handler AppBackDispatcher::immediate(std::function<bool()> handler) {
    return [handler = std::move(handler)] {
        return answer(handler);
    };
}

QCoro::Task<bool> AppBackDispatcher::dispatch(Handler fallback) {
    if (dispatching_) {
        co_return true;
    }
    // The dispatcher outlives every dispatch (one instance per process, or a test's own that
    // waits for its dispatches), so `this` stays valid across the waits below.
    const DispatchingScope scope(dispatching_);
    // The snapshot is taken before any await, so handlers added or removed during the run cannot
    // disturb the loop; reversed so the newest registration is asked first.
    std::vector<EntryPtr> newestFirst(entries_.rbegin(), entries_.rend());
    // The modal handler is copied, so replacing it while it runs leaves the running function
    // intact.
    if (const Handler modal = modalHandler_; modal && co_await modal()) {
        co_return true;
    }
    for (const EntryPtr& entry : newestFirst) {
        if (!entry->registered_ || !entry->handler_) {
            continue;
        }
        const Handler handler = entry->handler_; // the entry may be replaced while it runs
        if (co_await handler()) {
            co_return true;
        }
    }
    if (fallback) {
        co_return co_await fallback();
    }
    co_return false;
}

} // namespace wrenlow::app
