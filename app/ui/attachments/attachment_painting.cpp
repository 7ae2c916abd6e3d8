/*
 * Draws the attachment icon tile and the compact attachment chip with QPainter. attachmentIcon
 * gives the kind from the file name, and the kind picks both a fixed colour and a short label.
 * paintAttachmentTile turns these into a tinted square with a folded corner. paintAttachmentChip
 * draws a card, places a 26-pixel tile on it and lays out the sanitised name and formatted size
 * beside it. Both save and restore the painter, so the caller's pen, brush and font are unchanged.
 */
#include "app/ui/attachments/attachment_painting.h"

#include "app/theme/olv.h"

#include <QFontMetricsF>
#include <QPainterPath>

namespace wrenlow::app {

QColor attachmentKindColor(AttachmentKind kind) {
    // Each kind has a fixed colour; the file kind, and any value not listed, uses the colour after
    // the switch.
    switch (kind) {
    case AttachmentKind::image:
        return QColor::fromRgba(0xFF0F7B5F);
    case AttachmentKind::pdf:
        return QColor::fromRgba(0xFFD92D20);
    case AttachmentKind::archive:
        return QColor::fromRgba(0xFF92600A);
    case AttachmentKind::audio:
        return QColor::fromRgba(0xFF6D28D9);
    case AttachmentKind::video:
        return QColor::fromRgba(0xFFBE185D);
    case AttachmentKind::document:
        return QColor::fromRgba(0xFF0B6BCB);
    case AttachmentKind::table:
        return QColor::fromRgba(0xFF12A150);
    case AttachmentKind::slides:
        return QColor::fromRgba(0xFFC2410C);
    case AttachmentKind::calendar:
        return QColor::fromRgba(0xFF5B5BD6);
    case AttachmentKind::file:
        break;
    }
    return QColor::fromRgba(0xFF334E68);
}

QString attachmentKindLabel(AttachmentKind kind, const QString& fileName) {
    switch (kind) {
    case AttachmentKind::image:
        return QStringLiteral("IMG");
    case AttachmentKind::pdf:
        return QStringLiteral("PDF");
    case AttachmentKind::archive:
        // Every archive kind, rar and 7z included, is labelled ZIP.
        return QStringLiteral("ZIP");
    case AttachmentKind::audio:
        return QStringLiteral("AUD");
    case AttachmentKind::video:
        return QStringLiteral("VID");
    case AttachmentKind::document:
        return QStringLiteral("DOC");
    case AttachmentKind::table:
        return QStringLiteral("XLS");
    case AttachmentKind::slides:
        return QStringLiteral("PPT");
    case AttachmentKind::calendar:
        return QStringLiteral("ICS");
    case AttachmentKind::file:
        break;
    }
    // For the file kind the label is up to four letters of the extension, upper-cased: "data.json"
    // gives "JSON" and "x.parquet" gives "PARQ"; no dot or a trailing dot gives "FILE".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).left(4).toUpper();
    return ext.isEmpty() ? QStringLiteral("FILE") : ext;
}

void paintAttachmentTile(QPainter& p, const QRectF& rect, const QString& fileName, bool dark) {
    const AttachmentKind kind = attachmentIcon(fileName);
    // On dark cards the colour is lightened to 165 % and the fill alpha raised from 0.14 to 0.22,
    // so the tile still stands out.
    const QColor color = dark ? attachmentKindColor(kind).lighter(165) : attachmentKindColor(kind);
    p.save();
    p.setPen(Qt::NoPen);
    QColor fill = color;
    fill.setAlphaF(dark ? 0.22 : 0.14);
    p.setBrush(fill);
    p.drawRoundedRect(rect, 7, 7);
    // A folded corner marks it as a file.
    QPainterPath fold;
    // The fold is a right triangle with legs 28 % of the width; on a 26-pixel tile that is about
    // 7.3 pixels.
    const qreal f = rect.width() * 0.28;
    fold.moveTo(rect.right() - f, rect.top());
    fold.lineTo(rect.right(), rect.top() + f);
    fold.lineTo(rect.right() - f, rect.top() + f);
    fold.closeSubpath();
    QColor foldColor = color;
    foldColor.setAlphaF(0.35);
    p.setBrush(foldColor);
    p.drawPath(fold);
    QFont font = p.font();
    // The label is 30 % of the tile height and at least 6 pixels: 26 gives int(7.8) = 7.
    font.setPixelSize(std::max(6, int(rect.height() * 0.3)));
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    p.setFont(font);
    p.setPen(color);
    // The text box starts 18 % down, so the label sits below the fold.
    p.drawText(rect.adjusted(0, rect.height() * 0.18, 0, 0), Qt::AlignCenter,
               attachmentKindLabel(kind, fileName));
    p.restore();
}

void paintAttachmentChip(QPainter& p, const QRectF& rect, const AttachmentInfo& info, bool onAccent,
                         bool hovered, const Olv& olv, const QFont& nameFont,
                         const QFont& sizeFont) {
    p.save();
    // On an accent bubble the card is translucent white, brighter when hovered.
    QColor fill = onAccent ? QColor(255, 255, 255, hovered ? 64 : 40)
                           : (hovered ? olv.hover() : olv.controlSurface());
    if (!onAccent && hovered) {
        fill = olv.selection();
    }
    p.setPen(onAccent ? Qt::NoPen : QPen(olv.hairline(), 0.75));
    p.setBrush(fill);
    // Inset by half a pixel so the 0.75 hairline stays inside rect.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The 26-pixel tile sits 8 pixels from the left, centred vertically.
    const QRectF tile(rect.left() + 8, rect.center().y() - 13, 26, 26);
    if (onAccent) {
        p.setPen(Qt::NoPen);
        // A nearly opaque white backing lets the light-mode tile colours read on the accent, and
        // dark is forced off for it below.
        p.setBrush(QColor(255, 255, 255, 235));
        p.drawRoundedRect(tile, 7, 7);
    }
    paintAttachmentTile(p, tile, info.fileName, olv.dark() && !onAccent);
    // The chip shows the sanitised name, not the raw one from the message.
    const QString name = attachmentFileName(info.fileName);
    const QString size = formatBytes(info.size);
    const qreal textLeft = tile.right() + 9;
    const qreal textWidth = std::max<qreal>(10, rect.right() - 10 - textLeft);
    const QColor ink = onAccent ? QColor(Qt::white) : olv.text();
    QColor secondary = onAccent ? QColor(255, 255, 255, 190) : olv.textSecondary();
    p.setFont(nameFont);
    p.setPen(ink);
    const QFontMetricsF nameMetrics(nameFont);
    // With no size, the name is centred over the full height; with one, the name takes an 18-pixel
    // band from top+4 and the size a 15-pixel band from top+21.
    const QRectF nameRect(textLeft, size.isEmpty() ? rect.top() : rect.top() + 4, textWidth,
                          size.isEmpty() ? rect.height() : 18);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(name, Qt::ElideMiddle, textWidth));
    if (!size.isEmpty()) {
        p.setFont(sizeFont);
        p.setPen(secondary);
        p.drawText(QRectF(textLeft, rect.top() + 21, textWidth, 15),
                   Qt::AlignLeft | Qt::AlignVCenter, size);
    }
    p.restore();
}

} // namespace wrenlow::app
