/*
 * Implements the test notification server. start opens a private, named session-bus connection,
 * exports this object's slots and claims the service name. Incoming Notify calls are then recorded
 * in posted_ with ids from a counter, or refused with a D-Bus error. Tests play the user's side
 * through invokeAction and close, which send ActionInvoked and NotificationClosed over the same
 * connection. stop undoes the registration and disconnects, and the destructor calls it.
 */
#include "support/fake_notification_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>
#include <stdexcept>

namespace wrenlow::test {

QStringList PostedNotification::actionKeys() const {
    QStringList keys;
    // actions alternates key and label; the i + 1 bound skips a trailing key that has no label.
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
        keys.append(actions.at(i));
    }
    return keys;
}

QString PostedNotification::actionLabel(const QString& key) const {
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
        if (actions.at(i) == key) {
            return actions.at(i + 1);
        }
    }
    return {};
}

// The connection name is unique per instance, so two servers in one process get separate bus
// connections.
FakeNotificationServer::FakeNotificationServer(QString serviceName, QStringList capabilities)
    : serviceName_(std::move(serviceName)), capabilities_(std::move(capabilities)),
      connectionName_(QStringLiteral("fake-notifications-") +
                      QUuid::createUuid().toString(QUuid::Id128)) {}

FakeNotificationServer::~FakeNotificationServer() {
    stop();
}

QString FakeNotificationServer::uniqueServiceName() {
    return QStringLiteral("org.wrenlow.test.Notifications.n") +
           QUuid::createUuid().toString(QUuid::Id128);
}

void FakeNotificationServer::start() {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    if (!bus.isConnected()) {
        throw std::runtime_error("fake notification server: no session bus: " +
                                 bus.lastError().message().toStdString());
    }
    // Set as soon as the connection exists, so stop still cleans up when exporting or taking the
    // name throws below.
    started_ = true;
    if (!bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)) {
        throw std::runtime_error("fake notification server: could not export the object");
    }
    if (!bus.registerService(serviceName_)) {
        throw std::runtime_error("fake notification server: could not take the name " +
                                 serviceName_.toStdString());
    }
}

void FakeNotificationServer::stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    // Looks the connection up by its name, then gives up the name, removes the object and leaves
    // the bus.
    QDBusConnection bus(connectionName_);
    bus.unregisterService(serviceName_);
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(connectionName_);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int timeout) {
    // A refused call answers with a D-Bus error, and the 0 returned here is not what the caller
    // receives.
    if (refuseNotify_) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        return 0;
    }
    PostedNotification posted;
    // A nonzero replacesId is reused as the id; otherwise the counter, starting at 1, supplies it.
    // Either way a new record is appended.
    posted.id = replacesId != 0 ? replacesId : nextId_++;
    posted.appName = appName;
    posted.replacesId = replacesId;
    posted.icon = icon;
    posted.summary = summary;
    posted.body = body;
    posted.actions = actions;
    posted.hints = hints;
    posted.timeout = timeout;
    posted_.append(posted);
    return posted.id;
}

QStringList FakeNotificationServer::GetCapabilities() {
    return capabilities_;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& protocolVersion) {
    vendor = QStringLiteral("Wrenlow tests");
    version = QStringLiteral("1");
    protocolVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

void FakeNotificationServer::CloseNotification(uint id) {
    // Reason 3 marks a close the client asked for, while invokeAction and the default for close
    // use 2, dismissed by the user.
    close(id, 3);
}

void FakeNotificationServer::invokeAction(uint id, const QString& actionKey) {
    emitActionInvoked(id, actionKey);
    close(id, 2);
}

// Only sends the signal; posted_ is not changed, so closed notifications stay recorded.
void FakeNotificationServer::close(uint id, uint reason) {
    emitSignal(QStringLiteral("NotificationClosed"),
               {QVariant::fromValue(id), QVariant::fromValue(reason)});
}

void FakeNotificationServer::emitActionInvoked(uint id, const QString& actionKey) {
    emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), actionKey});
}

void FakeNotificationServer::emitSignal(const QString& name, const QVariantList& arguments) {
    // Signals go out from kPath on the notifications interface, where a client of a real server
    // listens for them.
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, name);
    message.setArguments(arguments);
    // Sent over this server's own named connection; a failed send throws.
    if (!QDBusConnection(connectionName_).send(message)) {
        throw std::runtime_error("fake notification server: could not send " + name.toStdString());
    }
}

} // namespace wrenlow::test
