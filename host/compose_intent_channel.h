#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace wrenlow::host {

// "wrenlowapp/compose_intent" on the main window's engine: compose requests (from `mailto:`
// links, a second copy of the program, the "New Message" commands) travel to the app as
// "compose" calls, and the app fetches what arrived before it listened with "initial".
//
// Every request is kept until the app has taken it: handed out by "initial", or delivered by a
// "compose" call that the app answered (a "not implemented" answer means nobody was listening
// yet, so the request waits). Requests go out one at a time, in the order they arrived.
class ComposeIntentChannel : public QObject {
    Q_OBJECT

public:
    static inline const QString kName = QStringLiteral("wrenlowapp/compose_intent");

    explicit ComposeIntentChannel(QObject* parent = nullptr);
    ~ComposeIntentChannel() override;

    // Installs the handler on `engine`'s host end and starts delivering what is pending.
    void install(platform::Engine& engine);
    bool isInstalled() const { return !engine_.isNull(); }

    // Keeps `request` and delivers it as soon as the app listens.
    void submit(const QVariantMap& request);

    // Requests the app has not taken yet, oldest first.
    const QList<QVariantMap>& pending() const { return pending_; }

Q_SIGNALS:
    // A delivery round ended (everything taken, or the app stopped listening).
    void deliveryFinished();

private:
    static QCoro::Task<platform::MethodResult> handleCall(QPointer<ComposeIntentChannel> self,
                                                          platform::MethodCall call);
    static QCoro::Task<> deliver(QPointer<ComposeIntentChannel> self);
    void startDelivery();

    QPointer<platform::Engine> engine_;
    QList<QVariantMap> pending_;
    bool delivering_ = false;
};

} // namespace wrenlow::host
