#pragma once

#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace wrenlow::app {

// The newest messages of one account's inbox as a background run saw them; the app merges
// them into its inbox at start-up and on return to the foreground.
struct BackgroundInboxSnapshot {
    static constexpr int kMessageLimit = 250;
    // Larger files are refused unread: they were not written by this program.
    static constexpr qint64 kFileSizeLimit = 128LL * 1024 * 1024;

    QString accountId;
    QString mailboxPath;
    QDateTime fetchedAt;              // UTC
    QList<mail::MessagePtr> messages; // newest first, at most kMessageLimit
    std::optional<qint64> uidValidity;
    std::optional<qint64> highestModSequence;

    // The file's JSON: {"version":1,"accountId","mailboxPath","fetchedAt","uidValidity",
    // "highestModSequence","entries":[{"uid","seq","size","seen","flagged","mime"}…]}.
    // A message with a renderable body is written whole, any other as an envelope-only copy.
    // Messages whose entry cannot be built are left out.
    QByteArray encode() const;
    // Any departure from that form gives none: another version, a blank account id or
    // mailbox path, an unreadable time, no entries list, or no usable entry (an entry is
    // usable when its MIME text has at least one From, To, Cc or Bcc address).
    static std::optional<BackgroundInboxSnapshot> decode(const QByteArray& json);
};

// Lower-case hex SHA-256 of the UTF-8 of account id + U+0000 + mailbox path, then ".json".
QString backgroundInboxFileName(const QString& accountId, const QString& mailboxPath);

// The message is not marked envelope-only and has a decodable text/plain or text/html part.
bool hasRenderableBody(const mail::MimeMessage& message);

// A small stand-in for a message without a usable body: its addressing, subject, date and
// threading headers, a text body that is its snippet (at most 260 characters) and
// "X-Wrenlow-Envelope-Only: 1". UID, sequence number, size and flags are copied.
mail::MessagePtr envelopeOnlyCopy(const mail::MimeMessage& message);

// The newer messages (an older copy with a body stands in for a bodiless newer one, taking
// over its UID, sequence number, size and flags), then the older ones not among them, without
// duplicates, at most 250.
QList<mail::MessagePtr> mergeBackgroundInboxMessages(const QList<mail::MessagePtr>& newer,
                                                     const QList<mail::MessagePtr>& older);

} // namespace wrenlow::app
