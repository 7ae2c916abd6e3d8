/*
 * Converts outbox messages to and from JSON objects. toJson writes every field and adds the
 * optional keys only when they carry a value. fromJson requires a non-empty id, accountId and
 * rawMime plus two parseable times, treats the other keys as optional, and reads a stored sending
 * state back as waiting.
 */
#include "app/services/compose_persistence/queued_outgoing_message.h"

#include "app/services/compose_persistence/iso_time.h"

namespace wrenlow::app {

QString outgoingStateName(OutgoingState state) {
    switch (state) {
    case OutgoingState::waiting:
        return QStringLiteral("waiting");
    case OutgoingState::sending:
        return QStringLiteral("sending");
    case OutgoingState::failed:
        return QStringLiteral("failed");
    }
    // Reached only when state holds a value outside the three enumerators; such a value is written
    // as waiting.
    return QStringLiteral("waiting");
}

OutgoingState outgoingStateFromName(const QString& name) {
    if (name == QLatin1String("sending")) {
        return OutgoingState::sending;
    }
    if (name == QLatin1String("failed")) {
        return OutgoingState::failed;
    }
    // Any other text, including the empty string that a missing or non-string "state" gives, maps
    // to waiting.
    return OutgoingState::waiting;
}

QJsonObject QueuedOutgoingMessage::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("accountId"), accountId);
    o.insert(QStringLiteral("rawMime"), rawMime);
    o.insert(QStringLiteral("fromEmail"), fromEmail);
    o.insert(QStringLiteral("createdAt"), isoUtcText(createdAt));
    o.insert(QStringLiteral("sendAt"), isoUtcText(sendAt));
    o.insert(QStringLiteral("state"), outgoingStateName(state));
    if (lastError) {
        o.insert(QStringLiteral("lastError"), *lastError);
    }
    // Added keys only: readers that do not know them read the rest as before.
    if (deliveryUnknown) {
        o.insert(QStringLiteral("deliveryUnknown"), true);
    }
    if (messageId) {
        o.insert(QStringLiteral("messageId"), *messageId);
    }
    return o;
}

std::optional<QueuedOutgoingMessage> QueuedOutgoingMessage::fromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    // A key that is missing, not a string, or empty all reject the message.
    auto required = [&o](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString() || v.toString().isEmpty()) {
            return std::nullopt;
        }
        return v.toString();
    };
    const auto id = required("id");
    const auto accountId = required("accountId");
    const auto rawMime = required("rawMime");
    if (!id || !accountId || !rawMime) {
        return std::nullopt;
    }
    QueuedOutgoingMessage m;
    m.id = *id;
    m.accountId = *accountId;
    m.rawMime = *rawMime;
    const QJsonValue from = o.value(QLatin1String("fromEmail"));
    // fromEmail is optional; a missing or non-string value leaves it empty.
    if (from.isString()) {
        m.fromEmail = from.toString();
    }
    const auto createdAt = parseIsoDateTime(o.value(QLatin1String("createdAt")));
    const auto sendAt = parseIsoDateTime(o.value(QLatin1String("sendAt")));
    // A missing or malformed createdAt or sendAt rejects the whole message.
    if (!createdAt || !sendAt) {
        return std::nullopt;
    }
    m.createdAt = *createdAt;
    m.sendAt = *sendAt;
    const OutgoingState state = outgoingStateFromName(o.value(QLatin1String("state")).toString());
    // A message that was mid-send when the file was written comes back as waiting, so it is sent
    // again.
    m.state = state == OutgoingState::sending ? OutgoingState::waiting : state;
    const QJsonValue lastError = o.value(QLatin1String("lastError"));
    if (lastError.isString()) {
        m.lastError = lastError.toString();
    }
    // A missing or non-boolean value reads as false. toJson writes the key only when it is true,
    // so a round trip keeps the value.
    m.deliveryUnknown = o.value(QLatin1String("deliveryUnknown")).toBool(false);
    const QJsonValue messageId = o.value(QLatin1String("messageId"));
    // An empty messageId is treated as absent.
    if (messageId.isString() && !messageId.toString().isEmpty()) {
        m.messageId = messageId.toString();
    }
    return m;
}

} // namespace wrenlow::app
