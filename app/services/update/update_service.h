#pragma once

#include "platform/engine/binary_messenger.h"

#include <QCoroTask>
#include <QString>

namespace wrenlow::app {

// The app's side of the update check: the host runs the updater ("wrenlowapp/updates").
class UpdateService {
public:
    static inline const QString channelName = QStringLiteral("wrenlowapp/updates");

    // Asks the host for a user-initiated update check ("check", no arguments) and waits for
    // its reply, which is ignored. Errors are not caught: a missing channel
    // (MissingPluginException) or an error reply (PlatformException, e.g. "unavailable")
    // reaches the caller, whose control restores its label either way.
    static QCoro::Task<> check(platform::BinaryMessenger* appMessenger);
};

} // namespace wrenlow::app
