#pragma once

#include <QByteArray>
#include <QString>

namespace wrenlow::mail {

// One attachment part of a message. Its decoded bytes come from
// `MimeMessage::decodedPartContent(section)`.
struct MailAttachment {
    QByteArray section;    // body-structure section id
    QString fileName;      // decoded; may be empty (the UI names it)
    QByteArray mimeType;   // lower case "type/subtype"
    qint64 size = -1;      // encoded size; -1 unknown
    QByteArray contentId;  // without angle brackets; empty when none
    bool isInline = false; // shown in the body (disposition inline or a related image)

    bool operator==(const MailAttachment&) const = default;
};

} // namespace wrenlow::mail
