#include "platform/log.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <cstdio>

namespace wrenlow::platform {

namespace {

struct LogState {
    QStringList recent;
    QString lastLine;
    qint64 lastAtMs = 0;
    int repeats = 0;
    QMutex mutex; // the background worker may log too
};

LogState& state() {
    static LogState s;
    return s;
}

} // namespace

void logLine(const QString& line) {
    auto& s = state();
    QMutexLocker lock(&s.mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The same line more than 5 times within a second is dropped until the burst ends.
    if (line == s.lastLine && now - s.lastAtMs < 1000) {
        if (++s.repeats > 5) {
            return;
        }
    } else {
        s.repeats = 0;
    }
    s.lastLine = line;
    s.lastAtMs = now;
    s.recent.append(line);
    if (s.recent.size() > 1000) {
        s.recent.removeFirst();
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

QStringList recentLogLines() {
    QMutexLocker lock(&state().mutex);
    return state().recent;
}

void clearRecentLogLines() {
    QMutexLocker lock(&state().mutex);
    state().recent.clear();
}

} // namespace wrenlow::platform
