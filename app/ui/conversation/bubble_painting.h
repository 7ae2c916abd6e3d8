#pragma once

#include "app/models/thread/display_settings.h"
#include "app/ui/attachments/attachment_files.h"
#include "app/ui/conversation/bubble_layout.h"
#include "app/ui/widgets/icons.h"

#include <QImage>
#include <QPainter>

namespace wrenlow::app {

class Olv;

// The text card of a bubble: the user's own in the accent colour, others' on the card colour.
void paintTextBubble(QPainter& p, const BubbleGeometry& g, const BubbleData& bubble,
                     const Olv& olv);
// The card of a designed HTML message: its picture once it arrived (cross-faded in by
// `shown`, 0..1), else a summary of its text with "Open email".
void paintPreviewCard(QPainter& p, const QRectF& rect, const BubbleData& bubble,
                      HtmlBubbleMode mode, const QImage& picture, qreal shown, const Olv& olv,
                      const TranscriptFonts& fonts);
// The number of summary lines a card of that height holds.
int previewSummaryLines(qreal height);
void paintAttachmentChip(QPainter& p, const QRectF& rect, const AttachmentInfo& info, bool onAccent,
                         bool hovered, const Olv& olv, const TranscriptFonts& fonts);
void paintRailButton(QPainter& p, const QRectF& rect, IconKind icon, bool hovered, const Olv& olv);
void paintSpinner(QPainter& p, const QRectF& rect, qreal angle, const QColor& color);

} // namespace wrenlow::app
