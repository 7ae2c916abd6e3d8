#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace wrenlow::app {

// Where a queued message stands: `waiting` (sent when due), `sending` (handed to the mail
// session), `failed` (waits for the user).
enum class OutgoingState { waiting, sending, failed };

QString outgoingStateName(OutgoingState state);
// Unknown names read as `waiting`.
OutgoingState outgoingStateFromName(const QString& name);

// One message of the outbox as kept in the compose file.
struct QueuedOutgoingMessage {
    QString id;        // random version-4 UUID, non-empty
    QString accountId; // non-empty
    QString rawMime;   // the complete rendered message, non-empty
    QString fromEmail; // sender to use when the account has disappeared
    QDateTime createdAt;
    QDateTime sendAt;
    OutgoingState state = OutgoingState::waiting;
    std::optional<QString> lastError;
    // The server may have taken it (the connection ended after the data was handed over, with
    // no confirmation): a retry first looks for it in Sent by its Message-ID.
    bool deliveryUnknown = false;
    std::optional<QString> messageId; // canonical, "<...>"

    QJsonObject toJson() const;
    // Nothing when the value is not a valid outbox object. A message that was `sending` when
    // the program stopped reads as `waiting`, so it is sent again at the next flush.
    static std::optional<QueuedOutgoingMessage> fromJson(const QJsonValue& value);

    bool operator==(const QueuedOutgoingMessage&) const = default;
};

} // namespace wrenlow::app
