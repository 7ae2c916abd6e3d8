#pragma once

#include "platform/error.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace wrenlow::platform {

// A secure-store call that did not succeed. The text never carries the item's value.
class SecureStoreError : public Error {
public:
    enum class Kind {
        Unavailable, // no Secret Service reachable (no session bus, no keyring, locked keyring)
        TimedOut,    // no answer in time (e.g. an unlock prompt nobody answers)
        AccessDenied,
        Failed,
    };
    SecureStoreError(Kind kind, const QString& text) : Error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The platform's secure credential store (Secret Service through qtkeychain), one item per key
// under one service name. Every call is bounded by a time-out of its own, because a keyring
// that wants to prompt would otherwise never answer. Never falls back to clear text.
class SecureStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{15000};

    explicit SecureStore(QString service = QStringLiteral("Wrenlow"),
                         std::chrono::milliseconds timeout = defaultTimeout);

    const QString& service() const { return service_; }

    // The item's text, or nothing when there is no such item. Throws SecureStoreError.
    QCoro::Task<std::optional<QString>> read(QString key) const;
    // Creates or replaces the item. Throws SecureStoreError.
    QCoro::Task<> write(QString key, QString value) const;
    // Deletes the item; a missing item is not an error. Throws SecureStoreError.
    QCoro::Task<> remove(QString key) const;

private:
    QString service_;
    std::chrono::milliseconds timeout_;
};

} // namespace wrenlow::platform
