/*
 * Keeps each thread's row state beside the model and drives the short row animations from one
 * clock. Retiring rows and opacity fades store their start times on clock_. retireFade,
 * retireCollapse and opacityFor compute their value from the elapsed time when asked, so painting
 * pulls the current frame. ensureTicking starts a 16 ms timer whose tick emits frame until
 * animating finds every fade past its duration, and then stops. All durations pass through
 * motionMs; a zero or negative result makes progress return 1, so the change jumps.
 */
#include "app/ui/thread_list/row_states.h"

#include "app/ui/widgets/window_context.h"

#include <algorithm>

namespace wrenlow::app {

namespace {

// Remembered opacities of rows painted at some time; beyond this many the settled ones go.
constexpr int kOpacityMemory = 4096;
// The start of a fade that has long ended.
constexpr qint64 kSettled = -3'600'000;

// The fraction of a fade that is done, clamped to 0..1. For example, 60 ms into a 120 ms fade
// gives 0.5, and a non-positive duration counts as finished.
qreal progress(qint64 elapsed, int duration) {
    if (duration <= 0) {
        return 1;
    }
    return std::clamp(qreal(elapsed) / qreal(duration), qreal(0), qreal(1));
}

} // namespace

RowStates::RowStates(QObject* parent) : QObject(parent) {
    // Every stored start time is measured on this clock.
    clock_.start();
    // About sixty frames per second.
    ticker_.setInterval(16);
    connect(&ticker_, &QTimer::timeout, this, &RowStates::tick);
}

void RowStates::setMultiSelection(QSet<QString> ids) {
    multi_ = std::move(ids);
}

void RowStates::toggle(const QString& id) {
    // remove reports whether the id was present, so one call decides between unselecting and
    // selecting.
    if (!multi_.remove(id)) {
        multi_.insert(id);
    }
}

bool RowStates::isSelected(const QString& id) const {
    return (open_ && *open_ == id) || multi_.contains(id);
}

void RowStates::setSwipeOffset(const QString& id, qreal offset) {
    // Zero offsets are dropped rather than stored, so swipes_ only holds rows that are actually
    // slid.
    if (offset == 0) {
        swipes_.remove(id);
    } else {
        swipes_.insert(id, offset);
    }
}

void RowStates::setRetiring(const QSet<QString>& ids) {
    bool changed = false;
    // Drops rows that are no longer named. Rows already retiring keep their first start time, so
    // repeating a set does not restart their fade.
    for (auto it = retiring_.begin(); it != retiring_.end();) {
        if (!ids.contains(it.key())) {
            it = retiring_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (const QString& id : ids) {
        if (!retiring_.contains(id)) {
            retiring_.insert(id, now());
            changed = true;
        }
    }
    // Only a real change starts the timer and asks for a layout frame.
    if (changed) {
        ensureTicking();
        Q_EMIT frame(true);
    }
}

qreal RowStates::retireFade(const QString& id) const {
    const auto found = retiring_.constFind(id);
    if (found == retiring_.cend()) {
        return 1;
    }
    // With a 220 ms duration, 110 ms in gives 0.5.
    return 1 - progress(now() - *found, motionMs(retireFadeMs));
}

qreal RowStates::retireCollapse(const QString& id) const {
    const auto found = retiring_.constFind(id);
    if (found == retiring_.cend()) {
        return 1;
    }
    const qreal t = progress(now() - *found, motionMs(retireCollapseMs));
    // Ease in and out, so the rows below glide up.
    return 1 - t * t * (3 - 2 * t);
}

qreal RowStates::opacityFor(const QString& id, qreal target) {
    auto found = opacity_.find(id);
    if (found == opacity_.end()) {
        // A first sighting shows the target at once. When the table is full it is cleared
        // entirely, and rows seen again afterwards start settled.
        if (opacity_.size() >= kOpacityMemory) {
            opacity_.clear();
        }
        // The kSettled start makes progress 1, so the row shows `to` until its target changes.
        opacity_.insert(id, Fade{target, target, kSettled});
        return target;
    }
    Fade& fade = *found;
    const qreal t = progress(now() - fade.start, motionMs(opacityMs));
    // For example, fading 1 → 0.62 at t = 0.5 gives 0.81.
    const qreal shown = fade.from + (fade.to - fade.from) * t;
    if (!qFuzzyCompare(fade.to, target)) {
        // A new target restarts the fade from the value now on screen, so reversing mid-fade does
        // not jump.
        fade = Fade{shown, target, now()};
        if (motionMs(opacityMs) > 0) {
            ensureTicking();
            return shown;
        }
        // With no motion the new target shows at once and no timer starts.
        return target;
    }
    return shown;
}

std::optional<QColor> RowStates::accountColor(const QString& accountId) const {
    const auto found = accountColors_.constFind(accountId);
    if (found == accountColors_.cend()) {
        return std::nullopt;
    }
    return *found;
}

bool RowStates::animating() const {
    const qint64 t = now();
    for (const qint64 start : retiring_) {
        // Only the collapse duration is checked; by the constants it outlasts the fade.
        if (t - start < motionMs(retireCollapseMs)) {
            return true;
        }
    }
    for (const Fade& fade : opacity_) {
        if (t - fade.start < motionMs(opacityMs)) {
            return true;
        }
    }
    return false;
}

void RowStates::ensureTicking() {
    if (!ticker_.isActive()) {
        ticker_.start();
    }
}

void RowStates::tick() {
    const bool more = animating();
    // Emits on the last frame too, so final values get painted. A layout is requested while any
    // row is still listed as retiring.
    Q_EMIT frame(!retiring_.isEmpty());
    if (!more) {
        ticker_.stop();
    }
}

} // namespace wrenlow::app
