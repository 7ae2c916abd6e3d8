#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace wrenlow::app {

// When a composer's draft is written: 700 ms after the last change (every change restarts the
// wait), and, while changes keep coming without such a pause, no later than 2 s after the first
// change that is not saved yet, so that continuous typing is never left unsaved for long.
// Changes are ignored while suppressed (preparing, sending). Never saves by itself otherwise.
class DraftAutosave : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultQuiet{700};
    static constexpr std::chrono::milliseconds defaultCeiling{2000};

    DraftAutosave(std::function<void()> save, QObject* parent = nullptr,
                  std::chrono::milliseconds quiet = defaultQuiet,
                  std::chrono::milliseconds ceiling = defaultCeiling);

    // A field, the attachments or the account changed.
    void changed();
    void setSuppressed(bool suppressed);
    bool suppressed() const { return suppressed_; }
    // A save is waiting for its timer.
    bool pending() const { return quiet_.isActive(); }
    // Forgets the waiting save (the caller saves now, or the composer goes away unsaved).
    void cancel();
    // How many times the save ran.
    int saves() const { return saves_; }

private:
    void fire();

    std::function<void()> save_;
    QTimer quiet_;
    QTimer ceiling_;
    bool suppressed_ = false;
    int saves_ = 0;
};

} // namespace wrenlow::app
