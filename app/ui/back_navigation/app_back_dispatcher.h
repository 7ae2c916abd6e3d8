#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>
#include <vector>

namespace wrenlow::app {

// The application's back navigation: screens that can undo a step (an overlay, a pushed page, a
// conversation opened over the list) register a handler; a back press (the Back key, the mouse
// back button, the native window's "back") asks the newest handler first. One instance serves
// the whole process.
class AppBackDispatcher {
public:
    // True when the handler took the press. A handler may finish later (a closing animation);
    // it is awaited before the next one is asked.
    using Handler = std::function<QCoro::Task<bool>()>;

    // A registered handler. The dispatcher holds entries in registration order; an entry that
    // is unregistered while a dispatch runs is skipped when its turn comes.
    class Entry {
    public:
        bool registered() const { return registered_; }

    private:
        friend class AppBackDispatcher;
        Handler handler_;
        bool registered_ = true;
    };
    using EntryPtr = std::shared_ptr<Entry>;

    AppBackDispatcher() = default;
    AppBackDispatcher(const AppBackDispatcher&) = delete;
    AppBackDispatcher& operator=(const AppBackDispatcher&) = delete;

    // The process-wide dispatcher.
    static AppBackDispatcher& instance();

    // Appends a handler.
    EntryPtr add(Handler handler);
    // Replaces the handler of an entry that is still registered.
    void update(const EntryPtr& entry, Handler handler);
    void remove(const EntryPtr& entry);

    // Offers the press to the handlers, newest first, then to `fallback`. A press that arrives
    // while another is still being handled is absorbed (reported handled, nothing runs). Errors
    // of a handler or the fallback reach the caller; the dispatcher is ready again either way.
    QCoro::Task<bool> dispatch(Handler fallback = {});
    // A dispatch nobody waits for (a key or button press); an error is logged.
    void press(Handler fallback = {});

    // Asked before every registered handler: the modal sheets, which sit above every screen
    // and close first (an empty function removes it).
    void setModalHandler(Handler handler) { modalHandler_ = std::move(handler); }

    bool dispatching() const { return dispatching_; }
    int entryCount() const { return int(entries_.size()); }

    // Wraps a handler that answers at once.
    static Handler immediate(std::function<bool()> handler);

private:
    std::vector<EntryPtr> entries_;
    Handler modalHandler_;
    bool dispatching_ = false;
};

} // namespace wrenlow::app
