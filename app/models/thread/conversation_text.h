#pragma once

#include "mail/mime/mime_message.h"

#include <QString>
#include <optional>

namespace wrenlow::app {

// The decoded body texts of one message: what the conversation-text functions read.
struct BodyTexts {
    std::optional<QString> plain; // first text/plain part
    std::optional<QString> html;  // first text/html part
};

inline constexpr int kDefaultSnippetLength = 140;
inline constexpr int kHtmlBubbleSnippetLength = 1800;
inline constexpr int kNotificationSnippetLength = 90;

// Decoded text/plain and text/html parts; none when absent or undecodable. Never throw.
std::optional<QString> decodePlainTextSafely(const mail::MimeMessage& message);
std::optional<QString> decodeHtmlTextSafely(const mail::MimeMessage& message);

// What the sender newly wrote, as plain text with line breaks: HTML flattened, angle brackets
// around links dropped, quoted history cut. Empty when there is none.
QString bubbleText(const mail::MimeMessage& message);
QString bubbleText(const BodyTexts& texts);

// bubbleText on one line, cut to `max` characters with "…".
QString snippet(const mail::MimeMessage& message, int max = kDefaultSnippetLength);
QString snippet(const BodyTexts& texts, int max = kDefaultSnippetLength);
// The one-line form of an already computed bubble text.
QString snippetOfBubbleText(const QString& bubble, int max = kDefaultSnippetLength);

// notificationText(bubbleText(message), 90).
QString notificationSnippet(const mail::MimeMessage& message);
QString notificationSnippet(const BodyTexts& texts);

// Multi-line summary of an HTML message for a bubble: links dropped, blank runs collapsed,
// at most 1800 characters plus "…".
QString htmlBubbleSnippet(const mail::MimeMessage& message);
QString htmlBubbleSnippet(const BodyTexts& texts);

// Whether the message must be shown as rendered HTML: it has an HTML part and either a table,
// no usable text part, or a text part with three or more angle-bracketed links.
bool isRichHtml(const mail::MimeMessage& message);
bool isRichHtml(const BodyTexts& texts);

} // namespace wrenlow::app
