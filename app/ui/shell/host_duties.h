#pragma once

#include "app/ui/shell/screen_slots.h"
#include "mail/mime/mime_message.h"
#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <optional>

namespace wrenlow::platform {
class Engine;
}

namespace wrenlow::app {

class MailStore;
class Shell;

// What the main window's host does for the life of its root, across rebuilds of the screens:
// it keeps the native unread badge current (once per change), takes compose intents and
// notification taps from the native side ("wrenlowapp/compose_intent",
// "wrenlowapp/notification_intent", each asked for its "initial" value once), opens the
// message a notification asked for, opens a reply that a notification asked for, and tells
// the store when the program comes back to the foreground. The screens it acts on are those
// of the current host (setShell).
class HostDuties : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mainWindowChannel = "wrenlowapp/main_window";
    static constexpr const char* composeIntentChannel = "wrenlowapp/compose_intent";
    static constexpr const char* notificationIntentChannel = "wrenlowapp/notification_intent";

    // `engine` may be null (no native side). Owned by `owner` (the window's root).
    HostDuties(MailStore& store, platform::Engine* engine, QObject* owner);
    ~HostDuties() override;

    // The host's shell now on screen (a rebuild brings a new one).
    void setShell(Shell* shell);
    Shell* shell() const { return shell_; }

    // The composer request of a compose-intent map (fields that are missing stay empty).
    static ComposeRequest composeRequestFrom(const QVariantMap& intent);

    // The last unread count handed to the native side, if any.
    std::optional<int> lastUnreadCount() const { return lastScheduled_; }

private:
    void storeChanged();
    void scheduleUnreadCount(int count);
    void openCompose(const QVariantMap& intent);
    void routeNotification(const QString& payload);
    void openNotificationMessage(mail::MessagePtr message);
    void applicationStateChanged(Qt::ApplicationState state);

    static QCoro::Task<platform::MethodResult> handleCompose(QPointer<HostDuties> self,
                                                             platform::MethodCall call);
    static QCoro::Task<platform::MethodResult> handleNotification(QPointer<HostDuties> self,
                                                                  platform::MethodCall call);
    static QCoro::Task<> askInitial(QPointer<HostDuties> self, QPointer<platform::Engine> engine);
    static QCoro::Task<> sendUnreadCount(QPointer<platform::Engine> engine, int count);

    MailStore& store_;
    QPointer<platform::Engine> engine_;
    QPointer<Shell> shell_;
    std::optional<int> lastScheduled_;
    bool wasActive_ = false;
    bool resumeArmed_ = false;
};

} // namespace wrenlow::app
