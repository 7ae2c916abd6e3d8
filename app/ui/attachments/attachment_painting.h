#pragma once

#include "app/ui/attachments/attachment_files.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>

namespace wrenlow::app {

class Olv;

// The colour that marks an attachment kind (its icon tile and label).
QColor attachmentKindColor(AttachmentKind kind);
// The short label on a kind's tile ("PDF", "ZIP", ...; a file's own extension otherwise).
QString attachmentKindLabel(AttachmentKind kind, const QString& fileName);

// The type tile: a rounded square tinted in the kind's colour with its label.
// `dark` for tiles on a dark card (a stronger tint, a lighter label).
void paintAttachmentTile(QPainter& p, const QRectF& rect, const QString& fileName,
                         bool dark = false);

// A compact chip (bubbles): tile, name and size on a rounded card. `onAccent` for chips inside
// the user's own accent-coloured bubbles.
void paintAttachmentChip(QPainter& p, const QRectF& rect, const AttachmentInfo& info, bool onAccent,
                         bool hovered, const Olv& olv, const QFont& nameFont,
                         const QFont& sizeFont);

} // namespace wrenlow::app
