#pragma once

#include "app/main/app_root.h"
#include "app/state/mail_store_options.h"
#include "platform/engine/engine.h"
#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QPointer>

namespace wrenlow::app {

// The root of the main window. It owns the window's one shared MailStore (created on first
// read, its `init` started without waiting) and answers the window-to-window method
// "settingsChanged" by reloading that store's configuration.
class WrenlowApp : public AppRoot {
    Q_OBJECT

public:
    // `engine` may be null (no window-to-window calls then). Takes ownership of `olv`.
    WrenlowApp(platform::Engine* engine, Olv* olv, MailStoreOptions storeOptions = {},
               QWidget* parent = nullptr);
    ~WrenlowApp() override;

    MailStore* mailStore() override;
    platform::Engine* engine() const override { return engine_; }

protected:
    QWidget* buildScreen() override;

private:
    static QCoro::Task<platform::MethodResult> handleWindowCall(QPointer<WrenlowApp> self,
                                                                platform::MethodCall call);

    QPointer<platform::Engine> engine_;
    MailStoreOptions storeOptions_;
    MailStore* store_ = nullptr;
};

} // namespace wrenlow::app
