#pragma once

#include "app/models/thread/display_settings.h"
#include "app/ui/conversation/transcript_model.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QTextLayout>
#include <memory>

namespace wrenlow::app {

// Sizes of the transcript, in logical pixels.
namespace transcript {
inline constexpr int kColumnMax = 960;  // the transcript's width at most, centred
inline constexpr int kSidePadding = 20; // between the column's edge and the bubbles
inline constexpr int kAvatar = 30;      // others' avatar beside the bubble
inline constexpr int kAvatarGap = 8;
inline constexpr int kBubbleMax = 380; // text bubbles and preview cards
inline constexpr int kTextPaddingH = 14;
inline constexpr int kTextPaddingV = 9;
inline constexpr qreal kRadius = 16;
inline constexpr qreal kTailRadius = 5;
inline constexpr int kRowTop = 7;
inline constexpr int kRowBottom = 7;
inline constexpr int kLabelHeight = 16;
inline constexpr int kSubjectIndent = 13; // between the sender and the subject (a dot)
inline constexpr int kTimeHeight = 15;
inline constexpr int kGap = 3;
inline constexpr int kChipHeight = 40;
inline constexpr int kChipMax = 260;
inline constexpr int kChipGap = 6;
inline constexpr int kRailButton = 28;
inline constexpr int kRailSpacing = 4;
inline constexpr int kRailOffset = 8;
inline constexpr int kTailHeight = 48;
inline constexpr int kSnippetPreviewHeight = 102;
} // namespace transcript

// The fonts of a transcript (type sizes map to logical pixels).
struct TranscriptFonts {
    QFont body;     // bubble text
    QFont italic;   // "No readable message content."
    QFont name;     // sender above the bubble
    QFont subject;  // subject above the bubble
    QFont time;     // under the bubble
    QFont chip;     // attachment name
    QFont chipSize; // attachment size
    QFont summary;  // preview card summary
    QFont tail;     // load-older and status line

    static TranscriptFonts from(const QFont& base);
};

// Where everything of one bubble row goes, in row coordinates (the row's top-left is 0,0).
struct BubbleGeometry {
    QSize size;    // of the whole row
    QRectF bubble; // the text card or the preview card
    QRectF avatar; // empty for the user's own messages
    QRectF name;   // empty for the user's own messages
    QRectF subject;
    QRectF time;
    QRectF textArea;                   // where the text layout is drawn
    std::shared_ptr<QTextLayout> text; // laid out at textArea's width
    QList<QRectF> chips;
    QList<QRectF> railButtons; // Reply, Reply all, Forward
    QString elidedName;
    QString elidedSubject;
};

// The row of one bubble at a viewport width.
BubbleGeometry layoutBubble(const BubbleData& bubble, const TranscriptFonts& fonts,
                            int viewportWidth, HtmlBubbleMode mode, double previewHeight);

// The horizontal extent of the transcript's column in a viewport.
QRectF transcriptColumn(int viewportWidth, int height);

// A rounded rectangle whose corners have their own radii (top left, top right, bottom right,
// bottom left).
QPainterPath roundedCorners(const QRectF& rect, qreal topLeft, qreal topRight, qreal bottomRight,
                            qreal bottomLeft);
// A bubble's shape: 16 everywhere but the tail corner (bottom right for the user's own
// messages, bottom left for others), which is 5.
QPainterPath bubbleShape(const QRectF& rect, bool fromMe);

} // namespace wrenlow::app
