#include "platform/secure_store.h"

#include <QCoroSignal>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace wrenlow::platform {

namespace {

enum class Op { Read, Write, Remove };

struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString value;
};

SecureStoreError toError(const Outcome& o, const char* what) {
    using Kind = SecureStoreError::Kind;
    Kind kind = Kind::Failed;
    switch (o.error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        kind = Kind::Unavailable;
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        kind = Kind::AccessDenied;
        break;
    case QKeychain::OtherError: {
        // libsecret and QtDBus report an unreachable bus or keyring only through the text:
        // "Cannot autolaunch D-Bus without X11 $DISPLAY", "Object does not exist at path
        // .../login", "The name org.freedesktop.secrets was not provided by any .service files".
        const QString t = o.errorText.toLower();
        if (t.contains(QLatin1String("d-bus")) || t.contains(QLatin1String("dbus")) ||
            t.contains(QLatin1String("does not exist")) ||
            t.contains(QLatin1String("org.freedesktop.secrets")) ||
            t.contains(QLatin1String("not provided by any")) ||
            t.contains(QLatin1String("no such")) || t.contains(QLatin1String("autolaunch"))) {
            kind = Kind::Unavailable;
        }
        break;
    }
    default:
        break;
    }
    const QString prefix =
        kind == Kind::Unavailable
            ? QStringLiteral("secure storage is not available")
            : QStringLiteral("secure storage %1 failed").arg(QString::fromLatin1(what));
    return SecureStoreError(
        kind, o.errorText.isEmpty() ? prefix : prefix + QStringLiteral(": ") + o.errorText);
}

// One keychain job, awaited with a time-out. Takes everything by value: the store object may
// be gone by the time the job answers.
QCoro::Task<Outcome> runJob(Op op, QString service, QString key, QString value,
                            std::chrono::milliseconds timeout) {
    QKeychain::Job* job = nullptr;
    switch (op) {
    case Op::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Op::Write: {
        auto* w = new QKeychain::WritePasswordJob(service);
        w->setTextData(value);
        job = w;
        break;
    }
    case Op::Remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // secrets never go to a clear-text file
    job->setKey(key);

    QPointer<QKeychain::Job> guard(job);
    auto finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    const auto result = co_await std::move(finished);
    if (!result.has_value() || !guard) {
        if (guard) {
            // The job may still answer later; let it clean up after itself then.
            guard->setAutoDelete(true);
        }
        throw SecureStoreError(SecureStoreError::Kind::TimedOut,
                               QStringLiteral("secure storage did not answer in time"));
    }
    Outcome out;
    out.error = guard->error();
    out.errorText = guard->errorString();
    if (op == Op::Read && out.error == QKeychain::NoError) {
        out.value = static_cast<QKeychain::ReadPasswordJob*>(guard.data())->textData();
    }
    guard->deleteLater();
    co_return out;
}

} // namespace

SecureStore::SecureStore(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) const {
    Outcome o = co_await runJob(Op::Read, service_, key, QString(), timeout_);
    if (o.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (o.error != QKeychain::NoError) {
        throw toError(o, "read");
    }
    co_return std::move(o.value);
}

QCoro::Task<> SecureStore::write(QString key, QString value) const {
    const Outcome o = co_await runJob(Op::Write, service_, key, value, timeout_);
    if (o.error != QKeychain::NoError) {
        throw toError(o, "write");
    }
}

QCoro::Task<> SecureStore::remove(QString key) const {
    const Outcome o = co_await runJob(Op::Remove, service_, key, QString(), timeout_);
    if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound) {
        throw toError(o, "delete");
    }
}

} // namespace wrenlow::platform
