#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace wrenlow::host {

// One copy of the program per user. The first copy holds an advisory lock (flock) on
// "Wrenlow/primary-instance.lock" under the user's data directory for as long as it runs (the
// kernel drops it when the process dies, however it dies) and listens on a local socket, named
// "wrenlowapp.activate-primary" plus the user id, in the user's private runtime directory.
// A later copy finds the lock taken, hands its arguments over that socket and quits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    SingleInstance(QString lockPath, QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // ~/.local/share/Wrenlow/primary-instance.lock (or under $XDG_DATA_HOME).
    static QString defaultLockPath();
    // The socket path in $XDG_RUNTIME_DIR (a private 0700 directory).
    static QString defaultServerName();

    const QString& lockPath() const { return lockPath_; }
    const QString& serverName() const { return serverName_; }

    // True when this process is the primary copy: it now holds the lock. A lock location
    // that cannot be made or opened does not stop the program: it then runs as the primary.
    bool claimPrimaryInstance();
    bool holdsLock() const { return lockDescriptor_ >= 0; }
    // Gives the lock up (the file stays on disk).
    void releaseLock();

    // Starts taking hand-overs from later copies. A socket left by a copy that was killed is
    // replaced: holding the lock proves nobody else serves it. False when it cannot listen.
    bool listen();
    bool isListening() const;

Q_SIGNALS:
    // A later copy was started with `arguments` (links, or nothing for a plain start).
    void activationRequested(const QStringList& arguments);

private:
    void onNewConnection();
    static void receive(QPointer<SingleInstance> self, QLocalSocket* socket);

    QString lockPath_;
    QString serverName_;
    int lockDescriptor_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace wrenlow::host
