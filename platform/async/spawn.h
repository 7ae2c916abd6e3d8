#pragma once

#include <QCoroTask>
#include <QString>

namespace wrenlow::platform {

// Starts a fire-and-forget task. An exception that escapes it is logged as
// "<prefix><what> failed: <text>" and never reaches the event loop.
void spawn(QCoro::Task<> task, QString what, QString prefix = QStringLiteral("olvane: "));

} // namespace wrenlow::platform
