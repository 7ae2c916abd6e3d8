#pragma once

#include <QString>
#include <optional>

namespace wrenlow::app {

// How the thread list groups messages into conversations. Stored by name.
enum class ConversationGrouping { participants, subject };
// How a conversation bubble shows an HTML message. Stored by name.
enum class HtmlBubbleMode { textSnippet, htmlPreview };

inline constexpr double kDefaultHtmlBubblePreviewHeight = 150;
inline constexpr double kMinHtmlBubblePreviewHeight = 96;
inline constexpr double kMaxHtmlBubblePreviewHeight = 240;

QString toStorage(ConversationGrouping grouping);
QString toStorage(HtmlBubbleMode mode);
// Exact, case-sensitive names; anything else gives the default (participants, textSnippet).
ConversationGrouping conversationGroupingFromStorage(const std::optional<QString>& stored);
HtmlBubbleMode htmlBubbleModeFromStorage(const std::optional<QString>& stored);

// The HTML bubble preview height in logical pixels, clamped to 96..240.
double clampHtmlBubblePreviewHeight(double height);
int clampHtmlBubblePreviewHeight(int height);

} // namespace wrenlow::app
