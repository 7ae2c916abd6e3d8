#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace wrenlow::app {

class MailStore;

// Turns a burst of MailStore::changed signals into one call of `update` per frame (the next
// turn of the event loop after ~one frame), so a screen changes its widgets in place once
// however many changes arrived. Owned by the screen (a QObject child); stops with it.
class StoreUpdates : public QObject {
    Q_OBJECT

public:
    static constexpr int frameMs = 16;

    StoreUpdates(MailStore* store, std::function<void()> update, QObject* owner);

    // Schedules an update as if the store had changed (e.g. after a resize).
    void schedule();
    // Runs a pending update now (tests).
    void flush();
    bool pending() const { return timer_.isActive(); }

private:
    std::function<void()> update_;
    QTimer timer_;
};

} // namespace wrenlow::app
