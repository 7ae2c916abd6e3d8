/*
 * Paints the parts of a transcript row from geometry made by layoutBubble: the text card, the HTML
 * preview card, attachment chips, the reply rail's round buttons and a loading spinner. Colours
 * come from the Olv theme and fonts from TranscriptFonts, and no state is kept between calls. The
 * painting functions wrap their pen, brush, clip and opacity changes in save and restore, so a
 * caller can paint many rows in turn on one painter without resetting it.
 */
#include "app/ui/conversation/bubble_painting.h"

#include "app/theme/olv.h"
#include "app/ui/attachments/attachment_painting.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace wrenlow::app {

void paintTextBubble(QPainter& p, const BubbleGeometry& g, const BubbleData& b, const Olv& olv) {
    // The card is painted in its own save/restore so the NoPen and brush used for the shape do not
    // carry over into the text drawing below.
    const QPainterPath shape = bubbleShape(g.bubble, b.fromMe);
    p.save();
    p.setPen(Qt::NoPen);
    if (b.fromMe) {
        // Dark themes have light accents; a deeper shade keeps white text readable.
        const QColor base = olv.dark() ? olv.accent().darker(150) : olv.accent();
        // Vertical gradient: the top is 6% lighter than the base colour and it fades to the base
        // at the bottom edge.
        QLinearGradient fill(g.bubble.topLeft(), g.bubble.bottomLeft());
        fill.setColorAt(0, base.lighter(106));
        fill.setColorAt(1, base);
        p.setBrush(fill);
        p.drawPath(shape);
    } else {
        // A soft shadow one pixel down, then the card with a hairline.
        p.setBrush(QColor(0, 0, 0, olv.dark() ? 40 : 13));
        // The shadow is the same shape shifted one pixel down and painted first, so the card
        // covers all of it but a one-pixel sliver along the bottom.
        p.drawPath(shape.translated(0, 1));
        p.setBrush(olv.cardHi());
        p.drawPath(shape);
        // The hairline is drawn last with no brush, so it outlines the card without filling it
        // again.
        p.setPen(QPen(olv.hairline(), 0.75));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
    p.restore();
    // Text is drawn only when layout produced a QTextLayout for this row.
    if (g.text) {
        const bool placeholder = b.text.isEmpty();
        QColor ink = b.fromMe ? QColor(Qt::white) : olv.text();
        // With empty message text the laid-out text gets a dimmer ink: white at alpha 190 on the
        // user's own bubbles, the secondary text colour on others.
        if (placeholder) {
            ink = b.fromMe ? QColor(255, 255, 255, 190) : olv.textSecondary();
        }
        p.save();
        p.setPen(ink);
        // The layout's line positions are relative to textArea's top-left, so that corner is the
        // draw origin.
        g.text->draw(&p, g.textArea.topLeft());
        p.restore();
    }
}

int previewSummaryLines(qreal height) {
    // floor((height − 50) / 17.5), clamped to 2..11. Height 102 gives 52 / 17.5 = 2.97, so 2
    // lines; height 200 gives 8.57, so 8; height 300 gives 14.28, so it is capped at 11.
    return std::clamp(int(std::floor((height - 50) / 17.5)), 2, 11);
}

void paintPreviewCard(QPainter& p, const QRectF& rect, const BubbleData& b, HtmlBubbleMode mode,
                      const QImage& picture, qreal shown, const Olv& olv,
                      const TranscriptFonts& fonts) {
    const QPainterPath shape = bubbleShape(rect, b.fromMe);
    p.save();
    p.setPen(Qt::NoPen);
    // The shadow is painted before the clip is set, because the clip would hide the pixel row it
    // adds below the shape.
    p.setBrush(QColor(0, 0, 0, olv.dark() ? 40 : 13));
    p.drawPath(shape.translated(0, 1));
    // Clipping to the shape gives the summary fill and the picture the same rounded corners as the
    // bubble.
    p.setClipPath(shape);
    const bool withPicture = mode == HtmlBubbleMode::htmlPreview && !picture.isNull();
    // Cross-fade: with a picture, the summary fades out as `shown` rises and at shown = 1 it is
    // skipped entirely. Without one, or in any mode but htmlPreview, the summary is always fully
    // opaque and the picture is ignored.
    const qreal summaryOpacity = withPicture ? 1.0 - shown : 1.0;
    if (summaryOpacity > 0) {
        p.save();
        p.setOpacity(p.opacity() * summaryOpacity);
        p.fillRect(rect, olv.cardHi());
        // Inset 16 on each side and 14 at the top; the 34 at the bottom leaves room for the "Open
        // email" row, placed 28 above the bottom.
        const QRectF text = rect.adjusted(16, 14, -16, -34);
        const int lines = previewSummaryLines(rect.height());
        // A blank snippet is replaced by a fixed sentence, which is limited to two lines whatever
        // the card's height.
        const bool empty = b.htmlSnippet.trimmed().isEmpty();
        QString summary =
            empty ? QStringLiteral("Open this designed email to see its complete layout.")
                  : b.htmlSnippet;
        // Newlines become line separators so QTextLayout breaks lines there; each span has them
        // stripped again before it is drawn.
        summary.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(summary, fonts.summary);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const QFontMetricsF metrics(fonts.summary);
        // Line pitch is the font height times 1.22, rounded up: a 14-pixel font gives 17.08, so
        // 18.
        const qreal lineHeight = std::ceil(metrics.height() * 1.22);
        const int maxLines = empty ? 2 : lines;
        layout.beginLayout();
        QList<std::pair<int, int>> spans;
        // Only the line breaks are taken from QTextLayout; each span records the start and length
        // of one line in `summary`.
        while (spans.size() < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(text.width());
            spans.append({line.textStart(), line.textLength()});
        }
        // One more line after the loop tells whether text was left over; when it was, the last
        // drawn line gets " …" and is elided to the width.
        const bool more = layout.createLine().isValid();
        layout.endLayout();
        p.setFont(fonts.summary);
        p.setPen(olv.textSecondary());
        for (int i = 0; i < spans.size(); ++i) {
            QString line = summary.mid(spans.at(i).first, spans.at(i).second);
            line.remove(QChar::LineSeparator);
            if (i == spans.size() - 1 && more) {
                line = metrics.elidedText(line.trimmed() + QStringLiteral(" …"), Qt::ElideRight,
                                          text.width());
            }
            // Each line is drawn centred vertically in its own lineHeight slot rather than by
            // drawing the layout.
            p.drawText(QRectF(text.left(), text.top() + i * lineHeight, text.width(), lineHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
        }
        // "Open email" at the bottom right.
        p.setFont(fonts.name);
        const QString open = QStringLiteral("Open email");
        const qreal openWidth = QFontMetricsF(fonts.name).horizontalAdvance(open);
        // Right-aligned with the icon after it: 16 of padding, a 14-wide icon and a 6 gap are kept
        // from the right edge. With rect.right() 400 and a 70-wide label, the label starts at 294
        // and the icon spans 370 to 384.
        const QRectF label(rect.right() - 16 - 14 - 6 - openWidth, rect.bottom() - 28, openWidth,
                           18);
        p.setPen(olv.accent());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, open);
        paintIcon(p, IconKind::openExternal, QRectF(label.right() + 6, label.top() + 2, 14, 14),
                  olv.accent());
        p.restore();
    }
    if (withPicture && shown > 0) {
        p.save();
        p.setOpacity(p.opacity() * shown);
        // drawImage into `rect` scales the picture to the card's size.
        p.drawImage(rect, picture);
        p.restore();
    }
    // Clipping is turned off before the hairline so the half of the stroke outside the shape is
    // not cut away.
    p.setClipping(false);
    p.setPen(QPen(olv.hairline(), 0.75));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.restore();
}

void paintAttachmentChip(QPainter& p, const QRectF& rect, const AttachmentInfo& info, bool onAccent,
                         bool hovered, const Olv& olv, const TranscriptFonts& fonts) {
    // Passes the transcript's two chip fonts on to the shared attachment chip painter.
    paintAttachmentChip(p, rect, info, onAccent, hovered, olv, fonts.chip, fonts.chipSize);
}

void paintRailButton(QPainter& p, const QRectF& rect, IconKind icon, bool hovered, const Olv& olv) {
    p.save();
    p.setPen(Qt::NoPen);
    // Shadow ellipse one pixel down, then the button: accent fill without outline when hovered,
    // card colour with a hairline otherwise.
    p.setBrush(QColor(0, 0, 0, olv.dark() ? 50 : 16));
    p.drawEllipse(rect.translated(0, 1));
    p.setBrush(hovered ? olv.accent() : olv.cardHi());
    p.setPen(hovered ? Qt::NoPen : QPen(olv.hairline(), 0.75));
    p.drawEllipse(rect);
    // The icon is inset 7 on every side, so a 28-wide button holds a 14-wide icon; it turns white
    // on the accent fill.
    paintIcon(p, icon, rect.adjusted(7, 7, -7, -7),
              hovered ? QColor(Qt::white) : olv.textSecondary());
    p.restore();
}

void paintSpinner(QPainter& p, const QRectF& rect, qreal angle, const QColor& color) {
    p.save();
    QColor track = color;
    track.setAlphaF(0.2);
    p.setPen(QPen(track, 2));
    p.setBrush(Qt::NoBrush);
    // Inset by 1 so the 2-pixel pen stays inside `rect`.
    const QRectF r = rect.adjusted(1, 1, -1, -1);
    p.drawEllipse(r);
    QPen arc(color, 2);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // A 100° arc over a faint full ring. Qt counts arc angles in sixteenths of a degree,
    // anticlockwise positive, so negating `angle` makes a growing angle turn the arc clockwise.
    p.drawArc(r, int(-angle * 16), 100 * 16);
    p.restore();
}

} // namespace wrenlow::app
