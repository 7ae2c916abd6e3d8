/*
 * Two single-shot timers decide when the save runs. Each change restarts the quiet timer and
 * starts the ceiling timer only when it is idle. Whichever times out first runs fire.
 */
#include "app/ui/composer/draft_autosave.h"

namespace wrenlow::app {

DraftAutosave::DraftAutosave(std::function<void()> save, QObject* parent,
                             std::chrono::milliseconds quiet, std::chrono::milliseconds ceiling)
    : QObject(parent), save_(std::move(save)) {
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    quiet_.setInterval(quiet);
    ceiling_.setSingleShot(true);
    ceiling_.setTimerType(Qt::PreciseTimer);
    ceiling_.setInterval(ceiling);
    connect(&quiet_, &QTimer::timeout, this, &DraftAutosave::fire);
    connect(&ceiling_, &QTimer::timeout, this, &DraftAutosave::fire);
}

void DraftAutosave::changed() {
    if (suppressed_) {
        return;
    }
    quiet_.start();
    // Later changes leave the ceiling timer running: with 700 ms and 2000 ms, a change every 500
    // ms still saves at 2 s.
    if (!ceiling_.isActive()) {
        ceiling_.start();
    }
}

void DraftAutosave::setSuppressed(bool suppressed) {
    suppressed_ = suppressed;
}

void DraftAutosave::cancel() {
    quiet_.stop();
    ceiling_.stop();
}

void DraftAutosave::fire() {
    // Both timers stop first, so the other one cannot save the same changes a second time.
    cancel();
    ++saves_;
    if (save_) {
        save_();
    }
}

} // namespace wrenlow::app
