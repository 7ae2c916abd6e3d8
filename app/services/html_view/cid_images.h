#pragma once

#include "mail/mime/mime_message.h"

#include <QString>

namespace wrenlow::app {

// Replaces every "cid:" reference (RFC 2392) in `html` by a data: URI holding the bytes of the
// message part with that Content-ID, so the document needs nothing from outside. References
// to parts that are missing or empty are left as written.
QString inlineCidImages(const mail::MimeMessage& message, const QString& html);

// The comparable form of a Content-ID or cid: reference: trimmed, one pair of angle brackets
// removed, lower case.
QString normalizeCid(const QString& value);

} // namespace wrenlow::app
