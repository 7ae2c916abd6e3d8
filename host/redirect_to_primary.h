#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

namespace wrenlow::host {

// Hands `arguments` to the first copy listening on `serverName` and answers whether it took
// them. The first copy may be starting at this very moment (it holds the lock but does not
// listen yet), so connecting is tried again until `budget` runs out.
QCoro::Task<bool> redirectToPrimaryInstance(QString serverName, QStringList arguments,
                                            std::chrono::milliseconds budget);

} // namespace wrenlow::host
