#pragma once

#include <QObject>

class QSocketNotifier;

namespace wrenlow::host {

// Turns SIGTERM and SIGINT into QCoreApplication::quit() on the event loop. The signal handler
// only writes one byte into a socket pair (async-signal-safe); a socket notifier reads it on
// the main thread. One instance per process.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    void onSignal();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace wrenlow::host
