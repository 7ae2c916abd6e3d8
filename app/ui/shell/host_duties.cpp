#include "app/ui/shell/host_duties.h"

#include "app/services/notifications/mail_notification_target.h"
#include "app/state/mail_store.h"
#include "app/ui/shell/shell.h"
#include "app/ui/widgets/store_updates.h"
#include "platform/async/spawn.h"
#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"

#include <QGuiApplication>
#include <QTimer>

namespace wrenlow::app {

namespace {

QString textOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

HostDuties::HostDuties(MailStore& store, platform::Engine* engine, QObject* owner)
    : QObject(owner), store_(store), engine_(engine) {
    setObjectName(QStringLiteral("mainWindowHostDuties"));
    new StoreUpdates(
        &store, [this] { storeChanged(); }, this);
    connect(&store, &MailStore::notificationOpenRequested, this,
            [this](const mail::MessagePtr& message) {
                // After the frame, so the selection the store just made is on screen.
                QTimer::singleShot(0, this, [this, message] { openNotificationMessage(message); });
            });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        wasActive_ = app->applicationState() == Qt::ApplicationActive;
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &HostDuties::applicationStateChanged);
    }
    if (engine_) {
        platform::MethodChannel(engine_->appMessenger(), QString::fromLatin1(composeIntentChannel))
            .setMethodCallHandler(platform::MethodChannel::AsyncHandler(
                [self = QPointer<HostDuties>(this)](platform::MethodCall call) {
                    return handleCompose(self, std::move(call));
                }));
        platform::MethodChannel(engine_->appMessenger(),
                                QString::fromLatin1(notificationIntentChannel))
            .setMethodCallHandler(platform::MethodChannel::AsyncHandler(
                [self = QPointer<HostDuties>(this)](platform::MethodCall call) {
                    return handleNotification(self, std::move(call));
                }));
        platform::spawn(askInitial(this, engine_), QStringLiteral("launch intents"),
                        QStringLiteral("wrenlow: "));
    }
    // The first frame reads the badge too.
    QTimer::singleShot(0, this, [this] { storeChanged(); });
}

HostDuties::~HostDuties() {
    if (engine_) {
        platform::MethodChannel(engine_->appMessenger(), QString::fromLatin1(composeIntentChannel))
            .clearMethodCallHandler();
        platform::MethodChannel(engine_->appMessenger(),
                                QString::fromLatin1(notificationIntentChannel))
            .clearMethodCallHandler();
    }
}

void HostDuties::setShell(Shell* shell) {
    shell_ = shell;
}

// ---- per frame ---------------------------------------------------------------------------------

void HostDuties::storeChanged() {
    if (store_.disposed()) {
        return;
    }
    const int total = store_.totalUnseen();
    if (!lastScheduled_ || *lastScheduled_ != total) {
        scheduleUnreadCount(total);
    }
    if (store_.initialized()) {
        QTimer::singleShot(0, this, [this] {
            if (const mail::MessagePtr reply = store_.takePendingNotificationReply()) {
                ComposeRequest request;
                request.reply = reply;
                request.replyAll = true;
                openComposer(shell_, std::move(request));
            }
        });
    }
}

void HostDuties::scheduleUnreadCount(int count) {
    lastScheduled_ = count;
    QTimer::singleShot(0, this, [this, count] {
        // A later change replaced it before it went out.
        if (lastScheduled_ == count && engine_) {
            platform::spawn(sendUnreadCount(engine_, count), QStringLiteral("unread badge"));
        }
    });
}

QCoro::Task<> HostDuties::sendUnreadCount(QPointer<platform::Engine> engine, int count) {
    if (!engine) {
        co_return;
    }
    try {
        co_await platform::MethodChannel(engine->appMessenger(),
                                         QString::fromLatin1(mainWindowChannel))
            .invokeMethod(QStringLiteral("setUnreadCount"), count);
    } catch (...) {
        // No native side, or it refused: the badge is a nicety.
    }
}

// ---- intents -----------------------------------------------------------------------------------

ComposeRequest HostDuties::composeRequestFrom(const QVariantMap& intent) {
    ComposeRequest request;
    request.initialTo = textOf(intent, "to");
    request.initialSubject = textOf(intent, "subject");
    request.initialBody = textOf(intent, "body");
    const QVariant attachments = intent.value(QStringLiteral("attachments"));
    if (attachments.typeId() == QMetaType::QVariantList ||
        attachments.typeId() == QMetaType::QStringList) {
        for (const QVariant& item : attachments.toList()) {
            if (item.typeId() == QMetaType::QString) {
                request.initialAttachmentPaths.append(item.toString());
            }
        }
    }
    return request;
}

void HostDuties::openCompose(const QVariantMap& intent) {
    QTimer::singleShot(0, this, [this, intent] {
        if (shell_) {
            openComposer(shell_, composeRequestFrom(intent));
        }
    });
}

void HostDuties::routeNotification(const QString& payload) {
    if (const std::optional<MailNotificationTarget> target =
            MailNotificationTarget::fromPayload(payload)) {
        store_.routeNotificationTap(*target);
    }
}

void HostDuties::openNotificationMessage(mail::MessagePtr message) {
    if (shell_) {
        shell_->showNotificationMessage(std::move(message));
    } else {
        store_.openMessageInPane(std::move(message));
    }
}

QCoro::Task<platform::MethodResult> HostDuties::handleCompose(QPointer<HostDuties> self,
                                                              platform::MethodCall call) {
    if (!self || call.method != QLatin1String("compose")) {
        co_return platform::MethodResult::notImplemented();
    }
    if (call.arguments.typeId() != QMetaType::QVariantMap) {
        co_return platform::MethodResult::error(QStringLiteral("invalid_compose_intent"),
                                                QStringLiteral("Expected a compose map"));
    }
    self->openCompose(call.arguments.toMap());
    co_return platform::MethodResult::success();
}

QCoro::Task<platform::MethodResult> HostDuties::handleNotification(QPointer<HostDuties> self,
                                                                   platform::MethodCall call) {
    if (!self || call.method != QLatin1String("open")) {
        co_return platform::MethodResult::notImplemented();
    }
    if (call.arguments.typeId() != QMetaType::QString) {
        co_return platform::MethodResult::error(QStringLiteral("invalid_notification_intent"),
                                                QStringLiteral("Expected a notification payload"));
    }
    self->routeNotification(call.arguments.toString());
    co_return platform::MethodResult::success();
}

QCoro::Task<> HostDuties::askInitial(QPointer<HostDuties> self, QPointer<platform::Engine> engine) {
    // Each may be missing on this host; a failure means there is nothing to take.
    QVariant compose;
    try {
        compose = co_await platform::MethodChannel(engine->appMessenger(),
                                                   QString::fromLatin1(composeIntentChannel))
                      .invokeMethod(QStringLiteral("initial"));
    } catch (...) {
    }
    if (self && compose.typeId() == QMetaType::QVariantMap) {
        self->openCompose(compose.toMap());
    }
    if (!self || !engine) {
        co_return;
    }
    QVariant notification;
    try {
        notification = co_await platform::MethodChannel(
                           engine->appMessenger(), QString::fromLatin1(notificationIntentChannel))
                           .invokeMethod(QStringLiteral("initial"));
    } catch (...) {
    }
    if (self && notification.typeId() == QMetaType::QString) {
        self->routeNotification(notification.toString());
    }
}

// ---- lifecycle ---------------------------------------------------------------------------------

void HostDuties::applicationStateChanged(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active && !wasActive_ && resumeArmed_ && !store_.disposed()) {
        platform::spawn(store_.resumeFromBackground(), QStringLiteral("foreground return"));
    }
    if (!active) {
        resumeArmed_ = true; // it was in the background; the next activation is a return
    }
    wasActive_ = active;
}

} // namespace wrenlow::app
