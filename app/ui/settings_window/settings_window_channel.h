#pragma once

#include "platform/engine/binary_messenger.h"
#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace wrenlow::app {

class SettingsWindowApp;

// The settings window's end of the window-to-window channel: "settingsChanged" (the main
// window's settings changed: the window's store reads them again) and "showSettingsPage"
// (argument: a page key). One per settings window, owned by its root; a page asked for before
// the sheet exists waits for it.
class SettingsWindowChannel : public QObject {
    Q_OBJECT

public:
    // The channel of `root`, installed on first use.
    static SettingsWindowChannel* of(SettingsWindowApp& root);
    ~SettingsWindowChannel() override;

    // The page asked for before the sheet could show it (taken once).
    std::optional<QString> takePendingPage();

private:
    explicit SettingsWindowChannel(SettingsWindowApp& root);
    static QCoro::Task<platform::MethodResult> handle(QPointer<SettingsWindowChannel> self,
                                                      platform::MethodCall call);

    QPointer<SettingsWindowApp> root_;
    // Where the handler is installed; it outlives the root, which goes while the engine ends.
    QPointer<platform::BinaryMessenger> messenger_;
    std::optional<QString> pendingPage_;
};

} // namespace wrenlow::app
