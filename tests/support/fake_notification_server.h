#pragma once

// A stand-in for the desktop's org.freedesktop.Notifications server on the test world's
// private session bus. It has a bus connection of its own, so the client under test talks to
// it through the bus daemon exactly as it would to a real server. It records every Notify call
// and lets the test play the user's answers (ActionInvoked, NotificationClosed).

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace wrenlow::test {

struct PostedNotification {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions; // key, label, key, label, …
    QVariantMap hints;
    int timeout = 0;

    QString hint(const QString& name) const { return hints.value(name).toString(); }
    // The action keys alone, in order.
    QStringList actionKeys() const;
    // The label shown for an action key; empty when the action is not offered.
    QString actionLabel(const QString& key) const;
};

class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    // A server under `serviceName` (a unique name per test keeps tests apart); call start().
    explicit FakeNotificationServer(QString serviceName,
                                    QStringList capabilities = {QStringLiteral("actions"),
                                                                QStringLiteral("body")});
    ~FakeNotificationServer() override;

    // A fresh, unused well-known name for a test server.
    static QString uniqueServiceName();

    // Connects to the session bus, exports the object and takes the name. Throws
    // std::runtime_error when any step fails.
    void start();
    // Gives the name up and leaves the bus (the server is then gone for its clients).
    void stop();

    const QString& serviceName() const { return serviceName_; }
    const QList<PostedNotification>& posted() const { return posted_; }
    // When set, Notify answers with an error (a server that refuses to show anything).
    void setRefuseNotify(bool refuse) { refuseNotify_ = refuse; }

    // The user answers: ActionInvoked(id, key) followed by NotificationClosed(id, 2).
    void invokeAction(uint id, const QString& actionKey);
    // NotificationClosed(id, reason).
    void close(uint id, uint reason = 2);
    // ActionInvoked for an id this server never handed out (another program's notification).
    void emitActionInvoked(uint id, const QString& actionKey);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion);
    void CloseNotification(uint id);

private:
    void emitSignal(const QString& name, const QVariantList& arguments);

    QString serviceName_;
    QStringList capabilities_;
    QString connectionName_;
    bool started_ = false;
    bool refuseNotify_ = false;
    uint nextId_ = 1;
    QList<PostedNotification> posted_;
};

} // namespace wrenlow::test
