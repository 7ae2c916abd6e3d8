/*
 * Coalesces store change signals through a single-shot 16 ms timer. schedule starts the timer only
 * when it is idle, so any number of signals inside that window end in one update call. flush stops
 * a pending timer and runs the update at once.
 */
#include "app/ui/widgets/store_updates.h"

#include "app/state/mail_store.h"

namespace wrenlow::app {

StoreUpdates::StoreUpdates(MailStore* store, std::function<void()> update, QObject* owner)
    : QObject(owner), update_(std::move(update)) {
    timer_.setSingleShot(true);
    timer_.setInterval(frameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (update_) {
            update_();
        }
    });
    if (store) {
        connect(store, &MailStore::changed, this, &StoreUpdates::schedule);
    }
}

void StoreUpdates::schedule() {
    if (!timer_.isActive()) {
        timer_.start();
    }
}

void StoreUpdates::flush() {
    if (timer_.isActive()) {
        timer_.stop();
        if (update_) {
            update_();
        }
    }
}

} // namespace wrenlow::app
