#pragma once

#include <QString>

namespace wrenlow::app {

// Line and paragraph markers (private-use characters) that survive HTML parsing and are turned
// into line breaks after the text has been flattened.
inline constexpr char16_t kLineMarker = u'\uE000';
inline constexpr char16_t kParagraphMarker = u'\uE001';

// Whether a text (typically a text/plain part) actually holds HTML markup.
bool looksLikeHtml(const QString& text);

// HTML to readable text with paragraph structure: quoted history, hidden elements, styles and
// scripts removed; <br>, block ends and list items become line breaks and bullets.
QString htmlPreviewText(const QString& html);

} // namespace wrenlow::app
