/*
 * Posts new-mail notifications through the freedesktop notification interface on D-Bus and routes
 * the user's responses back into the app. init subscribes to the server's ActionInvoked and
 * NotificationClosed signals and must succeed before showNewMail posts anything. Each post stores
 * its target payload under the id the server returns. When an action arrives for a remembered id,
 * respond focuses the main window if a channel is set, and route decodes the payload and hands it
 * to the mark-read, reply or tap handler. Coroutines hold a QPointer because the service may be
 * destroyed while a bus call is pending.
 */
#include "app/services/notifications/notification_service.h"

#include "app/models/thread/notification_text.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QCoroDBus>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace wrenlow::app {

namespace {

// The bus daemon's own name, path and interface, used to ask whether the notification server runs
// or can be started.
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");

// Payloads of notifications the server never reported closed are kept up to this count.
constexpr qsizetype kRememberedNotifications = 512;
// A server may report the close just before the action it was closed by.
constexpr std::chrono::seconds kForgetDelay{30};

} // namespace

NotificationService::NotificationService(NotificationServiceOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

NotificationService::~NotificationService() {
    // Disconnects only when init connected at least one of the two signals.
    if (subscribed_) {
        options_.connection.disconnect(options_.service, options_.path, options_.interface,
                                       QStringLiteral("ActionInvoked"), this,
                                       SLOT(onActionInvoked(uint, QString)));
        options_.connection.disconnect(options_.service, options_.path, options_.interface,
                                       QStringLiteral("NotificationClosed"), this,
                                       SLOT(onNotificationClosed(uint, uint)));
    }
}

QCoro::Task<std::optional<bool>> NotificationService::init(bool requestPermission) {
    Q_UNUSED(requestPermission);
    if (initialised_) {
        // A repeat call does not subscribe again; it only rechecks that a server is present.
        co_return co_await systemNotificationsEnabled();
    }
    // Checked after each await, since the object may be deleted while the bus answers.
    QPointer<NotificationService> self(this);
    try {
        if (!options_.connection.isConnected()) {
            const QString reason = options_.connection.lastError().message();
            throw Error(QStringLiteral("the session bus is not reachable") +
                        (reason.isEmpty() ? QString()
                                          : QStringLiteral(" (") + reason + QStringLiteral(")")));
        }
        const bool actions = options_.connection.connect(
            options_.service, options_.path, options_.interface, QStringLiteral("ActionInvoked"),
            this, SLOT(onActionInvoked(uint, QString)));
        const bool closed = options_.connection.connect(
            options_.service, options_.path, options_.interface,
            QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
        // Set if either connect worked, so the destructor also removes a half subscription left
        // when init then fails.
        subscribed_ = actions || closed;
        // Without ActionInvoked no response could be routed, so that failure alone makes
        // notifications unavailable. A missing NotificationClosed only stops ids from being
        // forgotten early.
        if (!actions) {
            throw Error(QStringLiteral("could not listen for notification actions"));
        }
    } catch (const std::exception& error) {
        platform::logLine(QStringLiteral("olvane: notifications unavailable: ") +
                          QString::fromUtf8(error.what()));
        // initialised_ stays false, so a later init tries again and showNewMail refuses to post.
        co_return false;
    }
    // Marked before the server check, so a server absent now does not block later posts;
    // showNewMail checks again each time.
    initialised_ = true;
    const std::optional<bool> allowed = co_await systemNotificationsEnabled();
    // The log line is skipped if the service was destroyed during the check.
    if (self && allowed == false) {
        platform::logLine(QStringLiteral("olvane: notifications unavailable: no notification "
                                         "server answers on the session bus"));
    }
    co_return allowed;
}

QCoro::Task<std::optional<bool>> NotificationService::systemNotificationsEnabled() {
    // Copies: the service may go away while the bus answers.
    const QDBusConnection connection = options_.connection;
    const QString service = options_.service;
    const auto timeout = int(options_.callTimeout.count());
    if (!connection.isConnected()) {
        co_return false;
    }
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                           QStringLiteral("NameHasOwner"));
    hasOwner << service;
    const QDBusPendingReply<bool> owned =
        co_await qCoro(QDBusPendingReply<bool>(connection.asyncCall(hasOwner, timeout)))
            .waitForFinished();
    // An error or timeout on NameHasOwner falls through to the activatable-name check rather than
    // failing.
    if (owned.isValid() && owned.value()) {
        co_return true;
    }
    // A server the bus starts on the first call counts as present.
    QDBusMessage activatable = QDBusMessage::createMethodCall(
        kBusService, kBusPath, kBusInterface, QStringLiteral("ListActivatableNames"));
    const QDBusPendingReply<QStringList> names =
        co_await qCoro(QDBusPendingReply<QStringList>(connection.asyncCall(activatable, timeout)))
            .waitForFinished();
    // An error on this call reports false.
    co_return names.isValid() && names.value().contains(service);
}

std::pair<QString, QString> NotificationService::titleAndBody(const QString& preview,
                                                              const QString& sender,
                                                              const QString& subject) {
    const QString cleanSender = notificationText(sender, kSenderLength);
    const QString cleanSubject = notificationText(subject, kSubjectLength);
    const QString cleanPreview = notificationText(preview, kPreviewLength);
    // With an empty sender, subject "Lunch" and preview "See you at 1", the title is "New message"
    // and the body is "Lunch", a newline, then "See you at 1". With only a preview, the body is
    // the preview alone.
    const QString title = cleanSender.isEmpty() ? QStringLiteral("New message") : cleanSender;
    QString body;
    if (!cleanSubject.isEmpty() && !cleanPreview.isEmpty()) {
        body = cleanSubject + QLatin1Char('\n') + cleanPreview;
    } else {
        body = cleanSubject.isEmpty() ? cleanPreview : cleanSubject;
    }
    return {title, body};
}

// Works character by character, so an "&lt;" already in the text becomes "&amp;lt;" and shows
// literally.
QString NotificationService::escapeMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&')) {
            out += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('<')) {
            out += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QStringLiteral("&gt;");
        } else {
            out += c;
        }
    }
    return out;
}

QCoro::Task<bool> NotificationService::serverSupportsMarkup() {
    // A cached answer skips the bus call.
    if (bodyMarkup_) {
        co_return *bodyMarkup_;
    }
    QPointer<NotificationService> self(this);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        options_.service, options_.path, options_.interface, QStringLiteral("GetCapabilities"));
    const QDBusPendingReply<QStringList> reply =
        co_await qCoro(QDBusPendingReply<QStringList>(
                           options_.connection.asyncCall(call, int(options_.callTimeout.count()))))
            .waitForFinished();
    // This unknown answer is not cached, so the next post asks the server again.
    if (!reply.isValid()) {
        // Unknown: escaping keeps a markup server from reading mail text as tags.
        co_return true;
    }
    const bool markup = reply.value().contains(QStringLiteral("body-markup"));
    // Cached only while the service still exists.
    if (self) {
        self->bodyMarkup_ = markup;
    }
    co_return markup;
}

QCoro::Task<bool> NotificationService::showNewMail(QString preview, QString sender, QString subject,
                                                   MailNotificationTarget target) {
    QPointer<NotificationService> self(this);
    // Refuses to post until init has subscribed.
    if (!initialised_) {
        co_return false;
    }
    const std::optional<bool> allowed = co_await systemNotificationsEnabled();
    // Only a definite false, or the service's destruction during the check, stops the post.
    if (!self || allowed == false) {
        co_return false;
    }
    auto [title, body] = titleAndBody(preview, sender, subject);
    // Mail text is plain text; a server that reads markup would otherwise take "<a …>" or
    // "<img src=…>" in a subject as its own tags.
    const bool markup = co_await serverSupportsMarkup();
    if (!self) {
        co_return false;
    }
    if (markup) {
        body = escapeMarkup(body);
    }
    const QString payload = target.toPayload();
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    // Besides the standard category, the app's own category and the target payload travel as
    // hints.
    hints.insert(QString::fromLatin1(kCategoryHint), QString::fromLatin1(kCategory));
    hints.insert(QString::fromLatin1(kPayloadHint), payload);
    // Key and label pairs in the order Notify expects. route treats any key other than mark-read
    // and reply, including the default one, as a tap.
    const QStringList actions{QString::fromLatin1(kDefaultAction),  QStringLiteral("Open"),
                              QString::fromLatin1(kMarkReadAction), QStringLiteral("Mark Read"),
                              QString::fromLatin1(kReplyAction),    QStringLiteral("Reply")};
    // Arguments follow Notify's order: application name, replaces id, an empty icon, summary,
    // body, actions, hints, and an expiry of -1, which leaves the timeout to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(
        options_.service, options_.path, options_.interface, QStringLiteral("Notify"));
    // replaces_id 0: every message gets a notification of its own; none is ever withdrawn.
    call << options_.applicationName << uint(0) << QString() << title << body << actions << hints
         << int(-1);
    const QDBusPendingReply<uint> reply =
        co_await qCoro(QDBusPendingReply<uint>(
                           options_.connection.asyncCall(call, int(options_.callTimeout.count()))))
            .waitForFinished();
    if (!reply.isValid()) {
        platform::logLine(QStringLiteral("olvane: notification post failed: ") +
                          reply.error().message());
        if (self) {
            self->bodyMarkup_.reset(); // the server may have changed
        }
        co_return false;
    }
    if (self) {
        // The returned id is what later ActionInvoked and NotificationClosed signals carry.
        self->remember(reply.value(), payload);
    }
    co_return true;
}

void NotificationService::remember(uint id, const QString& payload) {
    // A reused id keeps its place in the order but takes the new payload.
    if (!payloads_.contains(id)) {
        postedOrder_.append(id);
    }
    payloads_.insert(id, payload);
    // Beyond 512 ids the oldest posted are dropped, and actions on them are then ignored like
    // another program's.
    while (postedOrder_.size() > kRememberedNotifications) {
        payloads_.remove(postedOrder_.takeFirst());
    }
}

void NotificationService::forgetLater(uint id) {
    // The payload is captured so the delayed check can tell whether the id still means the same
    // notification.
    const QString payload = payloads_.value(id);
    // The timer is bound to this object, so Qt drops it if the service is destroyed first.
    QTimer::singleShot(kForgetDelay, this, [this, id, payload] {
        // The server may have reused the id for a newer notification meanwhile.
        if (payloads_.value(id) == payload) {
            payloads_.remove(id);
            postedOrder_.removeOne(id);
        }
    });
}

void NotificationService::onNotificationClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    // Closes of ids this service did not post, or has already dropped, are ignored.
    if (payloads_.contains(id)) {
        forgetLater(id);
    }
}

void NotificationService::onActionInvoked(uint id, const QString& actionKey) {
    const auto found = payloads_.constFind(id);
    if (found == payloads_.constEnd()) {
        return; // another program's notification
    }
    // The payload is passed by value, so forgetting the id meanwhile cannot take it away from the
    // response.
    platform::spawn(respond(QPointer<NotificationService>(this), actionKey, found.value()),
                    QStringLiteral("notification response"));
}

QCoro::Task<> NotificationService::respond(QPointer<NotificationService> self, QString actionKey,
                                           QString payload) {
    if (!self) {
        co_return;
    }
    // The channel is copied into the frame before awaiting, so replacing it meanwhile does not
    // affect this response.
    if (const std::optional<platform::MethodChannel> channel = self->mainWindow_) {
        try {
            co_await channel->invokeMethod(QStringLiteral("focus"));
        } catch (const std::exception& error) {
            platform::logLine(
                QStringLiteral("olvane: could not focus main window from notification: ") +
                QString::fromUtf8(error.what()));
        }
        if (!self) {
            co_return;
        }
    }
    self->route(actionKey, payload);
}

void NotificationService::route(const QString& actionKey, const QString& payload) {
    const std::optional<MailNotificationTarget> target =
        MailNotificationTarget::fromPayload(payload);
    // A payload that decodes to nothing routes nowhere, yet responseHandled is still emitted.
    if (target) {
        if (actionKey == QLatin1String(kMarkReadAction)) {
            if (markReadHandler_) {
                markReadHandler_(*target);
            }
        } else if (actionKey == QLatin1String(kReplyAction)) {
            if (replyHandler_) {
                replyHandler_(*target);
            }
        } else if (onTap_) {
            onTap_(*target);
        } else {
            // A tap arriving before any tap handler is held, only the latest one, and delivered
            // when setOnTap installs a handler.
            pendingTap_ = target;
        }
    }
    Q_EMIT responseHandled(actionKey);
}

void NotificationService::setOnTap(Handler handler) {
    onTap_ = std::move(handler);
    if (!onTap_ || !pendingTap_) {
        return;
    }
    const MailNotificationTarget target = *pendingTap_;
    pendingTap_.reset();
    // Delivered on a later event-loop turn rather than inside setOnTap, so the caller finishes
    // first; the handler installed at that moment is the one used.
    QTimer::singleShot(0, this, [this, target] {
        if (onTap_) {
            onTap_(target);
        }
    });
}

void NotificationService::setMarkReadHandler(Handler handler) {
    markReadHandler_ = std::move(handler);
}

void NotificationService::setReplyHandler(Handler handler) {
    replyHandler_ = std::move(handler);
}

void NotificationService::setMainWindowChannel(std::optional<platform::MethodChannel> channel) {
    mainWindow_ = std::move(channel);
}

} // namespace wrenlow::app
