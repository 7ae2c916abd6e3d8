#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace wrenlow::app {

// The message a new-mail notification is about. It travels with the notification as a JSON
// payload: {"v":1,"accountId":…,"messageId":…,"uid":…}, the last two only when present.
struct MailNotificationTarget {
    QString accountId;
    std::optional<QString> messageId; // canonical Message-ID ("<…>", lower case)
    std::optional<qint64> uid;        // IMAP UID in the inbox

    // Compact JSON text with the keys in the order "v", "accountId", "messageId", "uid".
    QString toPayload() const;

    // Reads a payload: none for a missing or empty text; a text that is not JSON at all is
    // taken as a bare account id; a JSON value that is not an object, or has no text
    // "accountId", gives none. "messageId" must be a text, "uid" a number (truncated); other
    // values read as absent. "v" is not checked.
    static std::optional<MailNotificationTarget> fromPayload(const std::optional<QString>& payload);

    friend bool operator==(const MailNotificationTarget&, const MailNotificationTarget&) = default;
};

} // namespace wrenlow::app
