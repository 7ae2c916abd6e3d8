#pragma once

#include "mail/mime/mime_message.h"

#include <QString>

namespace wrenlow::app {

// The picture width of a preview: 380 for a value that is not a finite number, else rounded
// (halves away from zero) and clamped to 64..1200.
int normalizedPreviewWidth(double width);
// The picture height: 140 for a value that is not a finite number, else rounded and clamped
// to 64..800.
int normalizedPreviewHeight(double height);

// The CSS corner radii of a preview card (top left, top right, bottom right, bottom left): the
// tail corner is the bottom right for the user's own messages, the bottom left for others.
QString htmlPreviewCornerCss(bool fromMe);

// Names one preview picture: "html-preview-v1:", the SHA-256 of the message's identity, its
// HTML and the corner shape, ":", then width "x" height. The same message seen in two folders
// gives the same key; another body, shape or size another one.
QString htmlPreviewSnapshotKey(const mail::MimeMessage& message, const QString& corners,
                               double height, double width);

} // namespace wrenlow::app
