#pragma once

#include <QString>

namespace wrenlow::platform {

// The one debug-print facility. Lines look like "olvane: <what failed>: <error text>".
// Identical lines repeated in a burst are throttled so a failing loop cannot flood the log.
// Callers must never pass passwords, tokens, client secrets or message bodies.
void logLine(const QString& line);

// Lines printed so far in this process (for tests); capped to the last 1000.
QStringList recentLogLines();
void clearRecentLogLines();

} // namespace wrenlow::platform
