/*
 * Works out where each part of a conversation row goes, without painting anything. layoutBubble
 * places a label line, the bubble, its attachment chips, an avatar, a time line and an action rail
 * inside the centred column that transcriptColumn gives. The user's own messages align to the
 * right; others' align to the left, after the avatar. A text bubble's QTextLayout is laid out here
 * and kept in the geometry for painting, while a rich bubble takes a preview height. bubbleShape
 * and roundedCorners build the outline, rounding the bottom corner on the sender's side with the
 * tail radius.
 */
#include "app/ui/conversation/bubble_layout.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

namespace wrenlow::app {

using namespace transcript;

namespace {

QFont sized(const QFont& base, qreal pixels, QFont::Weight weight = QFont::Normal,
            bool italic = false) {
    QFont font = base;
    // The pixel size is rounded half away from zero, so 11.5 becomes 12 and 12.5 becomes 13.
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// Lays the text out at `width` and returns its height; `natural` gets the widest line.
qreal layoutText(QTextLayout& layout, qreal width, qreal& natural) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const QFontMetricsF metrics(layout.font());
    // Extra space between lines is 18 % of the font height, rounded up: 4 px for a 17 px font.
    const qreal leading = std::ceil(metrics.height() * 0.18); // ~1.4 line height
    qreal y = 0;
    natural = 0;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
        natural = std::max(natural, line.naturalTextWidth());
    }
    layout.endLayout();
    // Each line adds its leading, so the last one is taken off again: three 17 px lines with 4 px
    // leading give 63 − 4 = 59. No lines give 0.
    return y > 0 ? y - leading : 0;
}

// The width a chip wants is the file name's advance plus 60 px, never more than kChipMax.
qreal chipNaturalWidth(const AttachmentInfo& info, const TranscriptFonts& fonts) {
    const QFontMetricsF name(fonts.chip);
    // Icon 26, gaps, the name and a little room for the size line.
    return std::min<qreal>(kChipMax, 10 + 26 + 10 + name.horizontalAdvance(info.fileName) + 14);
}

} // namespace

TranscriptFonts TranscriptFonts::from(const QFont& base) {
    TranscriptFonts f;
    f.body = sized(base, 14);
    f.italic = sized(base, 14, QFont::Normal, true);
    f.name = sized(base, 12, QFont::DemiBold);
    f.subject = sized(base, 11.5, QFont::DemiBold);
    f.time = sized(base, 11);
    f.chip = sized(base, 12.5, QFont::DemiBold);
    f.chipSize = sized(base, 11);
    f.summary = sized(base, 12);
    f.tail = sized(base, 12.5, QFont::DemiBold);
    return f;
}

QRectF transcriptColumn(int viewportWidth, int height) {
    // The column is at most kColumnMax wide and centred; a narrower viewport gives left 0. Side
    // padding comes off both sides, and the width never drops below 0.
    const qreal width = std::min<qreal>(viewportWidth, kColumnMax);
    const qreal left = (viewportWidth - width) / 2.0;
    return QRectF(left + kSidePadding, 0, std::max<qreal>(0, width - 2 * kSidePadding), height);
}

BubbleGeometry layoutBubble(const BubbleData& bubble, const TranscriptFonts& fonts,
                            int viewportWidth, HtmlBubbleMode mode, double previewHeight) {
    BubbleGeometry g;
    const QRectF column = transcriptColumn(viewportWidth, 0);
    const bool mine = bubble.fromMe;
    // Others' bubbles start after the avatar and its gap; the user's own need no room for an
    // avatar.
    const qreal sideStart = mine ? 0 : kAvatar + kAvatarGap;
    // Room for the bubble, leaving space for the action rail on the inner side.
    const qreal room = std::max<qreal>(120, column.width() - sideStart - 48);
    qreal y = kRowTop;
    // One label line above the bubble: the sender (others only), then the subject.
    if (!mine) {
        g.name = QRectF(0, y, 0, kLabelHeight);
    }
    // Only the tops are set here; the left edges and widths come once the bubble's side is known.
    g.subject = QRectF(0, y, 0, kLabelHeight);
    y += kLabelHeight + kGap;

    qreal bubbleWidth = 0;
    qreal bubbleHeight = 0;
    QList<QRectF> chips; // relative to the bubble's top-left (text) or below it (rich)
    // A rich bubble takes its full allowed width and a preview height. Its chips stack below it,
    // outside the bubble.
    if (bubble.rich) {
        bubbleWidth = std::min<qreal>(kBubbleMax, room);
        bubbleHeight = mode == HtmlBubbleMode::htmlPreview
                           ? clampHtmlBubblePreviewHeight(previewHeight)
                           : qreal(kSnippetPreviewHeight);
        qreal cy = bubbleHeight + kChipGap;
        for (const AttachmentInfo& a : bubble.attachments) {
            chips.append(QRectF(0, cy, chipNaturalWidth(a, fonts), kChipHeight));
            cy += kChipHeight + kChipGap;
        }
    } else {
        const qreal maxText = std::min<qreal>(kBubbleMax, room) - 2 * kTextPaddingH;
        // With neither text nor attachments, an italic placeholder is shown instead.
        const bool empty = bubble.text.isEmpty() && bubble.attachments.isEmpty();
        QString shown = empty ? QStringLiteral("No readable message content.") : bubble.text;
        // QTextLayout breaks lines only at the Unicode line separator.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        qreal natural = 0;
        qreal textHeight = 0;
        if (!shown.isEmpty()) {
            g.text = std::make_shared<QTextLayout>(shown, empty ? fonts.italic : fonts.body);
            textHeight = layoutText(*g.text, maxText, natural);
        }
        qreal chipsWidth = 0;
        // Chips start below the top padding and the text, plus 8 px when there is text.
        qreal cy = kTextPaddingV + textHeight + (textHeight > 0 ? 8 : 0);
        for (const AttachmentInfo& a : bubble.attachments) {
            // Chips sit 8 px in from each side, so each is at most the widest bubble minus 16;
            // chipsWidth adds those 16 back.
            const qreal w = std::min(chipNaturalWidth(a, fonts), maxText + 2 * kTextPaddingH - 16);
            chips.append(QRectF(8, cy, w, kChipHeight));
            chipsWidth = std::max(chipsWidth, w + 16);
            cy += kChipHeight + kChipGap;
        }
        // The widest of: the text plus padding, the widest chip plus its margins, and 44 px. It is
        // capped at kBubbleMax and rounded up to whole pixels.
        bubbleWidth = std::max({natural + 2 * kTextPaddingH, chipsWidth, qreal(44)});
        bubbleWidth = std::ceil(std::min<qreal>(bubbleWidth, kBubbleMax));
        bubbleHeight =
            bubble.attachments.isEmpty() ? kTextPaddingV * 2 + textHeight : cy - kChipGap + 8;
        g.textArea =
            QRectF(kTextPaddingH, kTextPaddingV, bubbleWidth - 2 * kTextPaddingH, textHeight);
    }

    // Own bubbles end at the column's right edge; others' start after the avatar.
    const qreal bubbleLeft =
        mine ? column.right() - bubbleWidth : column.left() + kAvatar + kAvatarGap;
    g.bubble = QRectF(bubbleLeft, y, bubbleWidth, bubbleHeight);
    // textArea and the chips of a text bubble were relative to the bubble's top-left and move with
    // it here.
    g.textArea.translate(g.bubble.topLeft());
    qreal below = g.bubble.bottom();
    for (QRectF chip : std::as_const(chips)) {
        // Rich chips line up with the bubble's outer edge, right for own messages and left for
        // others, and push the time line down below the last one.
        if (bubble.rich) {
            chip.moveLeft(mine ? g.bubble.right() - chip.width() : g.bubble.left());
            chip.translate(0, g.bubble.top());
            below = std::max(below, chip.bottom());
        } else {
            chip.translate(g.bubble.topLeft());
        }
        g.chips.append(chip);
    }
    if (!mine) {
        // The avatar's bottom lines up with the bubble's bottom.
        g.avatar = QRectF(column.left(), g.bubble.bottom() - kAvatar, kAvatar, kAvatar);
    }
    y = below + kGap;
    g.time = QRectF(0, y, 0, kTimeHeight);
    y += kTimeHeight + kRowBottom;

    // Labels line up with the bubble's side.
    const qreal labelWidth = std::max<qreal>(60, column.width() - sideStart);
    // Labels are at least 60 px wide. Own labels end at the bubble's right edge and others' start
    // at its left edge, so a label can be wider than its bubble.
    const qreal labelLeft = mine ? g.bubble.right() - labelWidth : g.bubble.left();
    g.time = QRectF(labelLeft, g.time.top(), labelWidth, g.time.height());
    if (mine) {
        g.elidedSubject =
            QFontMetricsF(fonts.subject).elidedText(bubble.subject, Qt::ElideRight, labelWidth);
        g.subject = QRectF(labelLeft, g.subject.top(), labelWidth, g.subject.height());
    } else {
        const QFontMetricsF nameMetrics(fonts.name);
        // The sender's name takes at most 60 % of the label width.
        g.elidedName = nameMetrics.elidedText(bubble.sender, Qt::ElideRight, labelWidth * 0.6);
        const qreal nameWidth = std::ceil(nameMetrics.horizontalAdvance(g.elidedName));
        g.name = QRectF(labelLeft, g.name.top(), nameWidth, g.name.height());
        // A small dot, then the subject in what room is left.
        const qreal subjectLeft = labelLeft + nameWidth + kSubjectIndent;
        // The subject keeps at least 20 px, even when the name fills the line.
        const qreal subjectWidth = std::max<qreal>(20, labelLeft + labelWidth - subjectLeft);
        g.elidedSubject =
            QFontMetricsF(fonts.subject).elidedText(bubble.subject, Qt::ElideRight, subjectWidth);
        g.subject = QRectF(subjectLeft, g.subject.top(), subjectWidth, g.subject.height());
    }

    // The action rail on the inner side, centred on the bubble.
    const qreal railWidth = 3 * kRailButton + 2 * kRailSpacing;
    qreal railLeft =
        mine ? g.bubble.left() - kRailOffset - railWidth : g.bubble.right() + kRailOffset;
    railLeft =
        std::clamp(railLeft, column.left(), std::max(column.left(), column.right() - railWidth));
    // Centred on the bubble's first 120 px only, so on a tall bubble the rail stays near the top.
    const qreal railTop =
        g.bubble.top() + std::min<qreal>(g.bubble.height(), 120) / 2 - kRailButton / 2.0;
    for (int i = 0; i < 3; ++i) {
        g.railButtons.append(
            QRectF(railLeft + i * (kRailButton + kRailSpacing), railTop, kRailButton, kRailButton));
    }
    // The row is as wide as the viewport, and its height is rounded up from the time line's bottom
    // plus kRowBottom.
    g.size = QSize(viewportWidth, int(std::ceil(y)));
    return g;
}

// Traces the rectangle from its top edge, turning at each corner on that corner's own radius, in
// the order top-right, bottom-right, bottom-left, top-left.
QPainterPath roundedCorners(const QRectF& r, qreal tl, qreal tr, qreal br, qreal bl) {
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QPainterPath bubbleShape(const QRectF& rect, bool fromMe) {
    // The tail corner, drawn with kTailRadius, is bottom-right for own messages and bottom-left
    // for others'.
    return fromMe ? roundedCorners(rect, kRadius, kRadius, kTailRadius, kRadius)
                  : roundedCorners(rect, kRadius, kRadius, kRadius, kTailRadius);
}

} // namespace wrenlow::app
