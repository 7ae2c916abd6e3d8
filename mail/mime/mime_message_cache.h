#pragma once

// Lazily computed state of a MimeMessage. Not part of the public interface.

#include "mail/mime/mime_message.h"

#include <mutex>

namespace wrenlow::mail {

// Decoded header values, computed on first use.
struct MimeMessage::Cache {
    std::optional<QString> subject;
    std::optional<std::optional<QDateTime>> date;
    std::optional<QList<MailAddress>> from, to, cc;
};

// What a parse of the content gives: the derived structure, the body texts, the attachments.
struct MimeMessage::ContentCache {
    std::shared_ptr<const BodyPart> structure;
    std::optional<QString> plain;
    std::optional<QString> html;
    QList<MailAttachment> attachments;
};

// Lazy caches are filled under one of a few shared locks (no per-record mutex: records must
// stay small).
inline std::mutex& cacheLockFor(const void* record) {
    static std::mutex stripes[64];
    return stripes[(quintptr(record) >> 4) % 64];
}

} // namespace wrenlow::mail
