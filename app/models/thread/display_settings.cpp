/*
 * Converts the two thread display settings to and from their stored names and keeps the HTML
 * bubble preview height in range. Unknown or missing names fall back to participants and
 * textSnippet, the same values each toStorage switch falls through to.
 */
#include "app/models/thread/display_settings.h"

#include <algorithm>
#include <cmath>

namespace wrenlow::app {

QString toStorage(ConversationGrouping grouping) {
    switch (grouping) {
    case ConversationGrouping::subject:
        return QStringLiteral("subject");
    case ConversationGrouping::participants:
        break;
    }
    return QStringLiteral("participants");
}

QString toStorage(HtmlBubbleMode mode) {
    switch (mode) {
    case HtmlBubbleMode::htmlPreview:
        return QStringLiteral("htmlPreview");
    case HtmlBubbleMode::textSnippet:
        break;
    }
    return QStringLiteral("textSnippet");
}

ConversationGrouping conversationGroupingFromStorage(const std::optional<QString>& stored) {
    if (stored && *stored == QLatin1String("subject")) {
        return ConversationGrouping::subject;
    }
    return ConversationGrouping::participants;
}

HtmlBubbleMode htmlBubbleModeFromStorage(const std::optional<QString>& stored) {
    if (stored && *stored == QLatin1String("htmlPreview")) {
        return HtmlBubbleMode::htmlPreview;
    }
    return HtmlBubbleMode::textSnippet;
}

double clampHtmlBubblePreviewHeight(double height) {
    if (std::isnan(height)) {
        return kDefaultHtmlBubblePreviewHeight; // a corrupt stored value
    }
    // Out-of-range values go to the nearest bound, so 500 gives 240 and 20 gives 96.
    return std::clamp(height, kMinHtmlBubblePreviewHeight, kMaxHtmlBubblePreviewHeight);
}

int clampHtmlBubblePreviewHeight(int height) {
    // The bounds are converted to int, giving the same 96..240 range.
    return std::clamp(height, int(kMinHtmlBubblePreviewHeight), int(kMaxHtmlBubblePreviewHeight));
}

} // namespace wrenlow::app
