#pragma once

#include "mail/mime/mime_message.h"

#include <QString>

namespace wrenlow::app {

// Whether the message's HTML refers to anything on the web: a src, href or background
// attribute, or a CSS url(), with an absolute or scheme-relative http(s) address. Links
// count too. False for a message without HTML.
bool messageHasRemoteContent(const mail::MimeMessage& message);
bool htmlHasRemoteContent(const QString& html);

} // namespace wrenlow::app
