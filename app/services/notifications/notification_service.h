#pragma once

#include "app/services/notifications/mail_notification_target.h"
#include "platform/engine/method_channel.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace wrenlow::app {

// Where the desktop's notification server is reached. The defaults are the freedesktop ones;
// tests point the service at a server of their own on a private bus.
struct NotificationServiceOptions {
    QDBusConnection connection = QDBusConnection::sessionBus();
    QString service = QStringLiteral("org.freedesktop.Notifications");
    QString path = QStringLiteral("/org/freedesktop/Notifications");
    QString interface = QStringLiteral("org.freedesktop.Notifications");
    QString applicationName = QStringLiteral("Wrenlow");
    std::chrono::milliseconds callTimeout{10000};
};

// New-mail notifications through the desktop's org.freedesktop.Notifications server (protocol
// version 1.2) on the session bus, and the user's answers to them.
//
// Every notification offers a click ("default"), "Mark Read" ("mark_read") and "Reply"
// ("reply"). Its payload (MailNotificationTarget) travels in the hint "x-wrenlow-payload" and
// is kept here by the server's notification id, because ActionInvoked carries only the id and
// the action key. ActionInvoked is broadcast to every client of the server, so answers to
// notifications this service did not post are ignored.
//
// "Allowed" means that a notification server answers on the bus (running or activatable);
// without one, posting quietly does nothing and reports false.
class NotificationService : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const MailNotificationTarget&)>;

    static constexpr char kCategory[] = "mail";
    static constexpr char kDefaultAction[] = "default";
    static constexpr char kMarkReadAction[] = "mark_read";
    static constexpr char kReplyAction[] = "reply";
    static constexpr char kPayloadHint[] = "x-wrenlow-payload";
    static constexpr char kCategoryHint[] = "x-wrenlow-category";
    static constexpr int kSenderLength = 80;
    static constexpr int kSubjectLength = 160;
    static constexpr int kPreviewLength = 180;

    explicit NotificationService(NotificationServiceOptions options = {},
                                 QObject* parent = nullptr);
    ~NotificationService() override;

    // Subscribes to the server's answers and reports whether notifications can be shown (false
    // when no server answers). `requestPermission` has no meaning on this desktop: there is no
    // permission to ask for. A bus that cannot be reached is logged and gives false; the
    // service then stays uninitialised and never posts.
    QCoro::Task<std::optional<bool>> init(bool requestPermission = true);
    bool isInitialised() const { return initialised_; }
    // Whether a notification server answers on the bus now.
    QCoro::Task<std::optional<bool>> systemNotificationsEnabled();

    // Posts one new-mail notification. False (and nothing posted) when the service is not
    // initialised, no server answers or the server refuses the call; never throws.
    QCoro::Task<bool> showNewMail(QString preview, QString sender, QString subject,
                                  MailNotificationTarget target);

    // The click handler. A click that arrived while none was set is delivered to the new
    // handler once, right after the current step.
    void setOnTap(Handler handler);
    void setMarkReadHandler(Handler handler);
    void setReplyHandler(Handler handler);
    // The main window's channel: every answer first asks it for "focus". Without one (the
    // background run) nothing is brought forward.
    void setMainWindowChannel(std::optional<platform::MethodChannel> channel);

    // The click that waits for an onTap handler, if any (for diagnostics and tests).
    const std::optional<MailNotificationTarget>& pendingTapTarget() const { return pendingTap_; }

    // The title and body a notification would show (after cleaning and cutting the texts).
    static std::pair<QString, QString> titleAndBody(const QString& preview, const QString& sender,
                                                    const QString& subject);
    // Escapes '&', '<' and '>' for servers that read the body as markup.
    static QString escapeMarkup(const QString& text);

Q_SIGNALS:
    // One answer was routed (or dropped because its payload gave no target).
    void responseHandled(const QString& actionKey);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    static QCoro::Task<> respond(QPointer<NotificationService> self, QString actionKey,
                                 QString payload);
    void route(const QString& actionKey, const QString& payload);
    QCoro::Task<bool> serverSupportsMarkup();
    void remember(uint id, const QString& payload);
    void forgetLater(uint id);

    NotificationServiceOptions options_;
    bool initialised_ = false;
    bool subscribed_ = false;
    std::optional<bool> bodyMarkup_; // the server's "body-markup" capability, once asked
    Handler onTap_;
    Handler markReadHandler_;
    Handler replyHandler_;
    std::optional<MailNotificationTarget> pendingTap_;
    std::optional<platform::MethodChannel> mainWindow_;
    QHash<uint, QString> payloads_; // server notification id → payload
    QList<uint> postedOrder_;       // oldest first, to bound payloads_
};

} // namespace wrenlow::app
