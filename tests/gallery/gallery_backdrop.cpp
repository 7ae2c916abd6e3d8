#include "gallery_backdrop.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>

namespace wrenlow::gallery {

using namespace wrenlow::app;

// `rows_` decides whether the panel gets message rows or stays empty for the scene's own widgets.
GalleryBackdrop::GalleryBackdrop(bool rows, QWidget* parent) : QWidget(parent), rows_(rows) {}

void GalleryBackdrop::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), olv.chromeGradient(QRectF(rect())));

    // A sidebar of mailboxes on the left (narrow windows have none).
    const bool sidebar = width() >= 720;
    // Sidebar rows span x 12 to 248 and the panel starts at 264; without a sidebar, the panel
    // keeps a 10-pixel margin.
    const int left = sidebar ? 264 : 10;
    if (sidebar) {
        painter.setFont(fontOfSize(13));
        const QList<QPair<IconKind, QString>> rows{{IconKind::inbox, QStringLiteral("Inbox")},
                                                   {IconKind::flagged, QStringLiteral("Flagged")},
                                                   {IconKind::drafts, QStringLiteral("Drafts")},
                                                   {IconKind::sent, QStringLiteral("Sent")},
                                                   {IconKind::archive, QStringLiteral("Archive")},
                                                   {IconKind::trash, QStringLiteral("Trash")}};
        for (int i = 0; i < rows.size(); ++i) {
            // The rows are 30 high on a 34-pixel pitch from y 60, so the sixth row (Trash) spans y
            // 230 to 260.
            const QRectF row(12, 60 + i * 34, 236, 30);
            // Only the first row (Inbox) gets the selected tint.
            if (i == 0) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(olv.tintStrong());
                painter.drawRoundedRect(row, 8, 8);
            }
            // The 16-pixel icon is inset 7 from the row's top, which centres it in the 30-high
            // row; the label starts 36 pixels in.
            paintIcon(painter, rows[i].first, QRectF(row.left() + 10, row.top() + 7, 16, 16),
                      olv.inkSecondary());
            painter.setPen(olv.ink());
            painter.drawText(row.adjusted(36, 0, 0, 0), Qt::AlignVCenter, rows[i].second);
        }
    }

    // The content panel with a few message-like rows.
    const QRectF panel(left, 10, width() - left - 10, height() - 20);
    // The panel is a rounded surface with radius 14 and a card shadow, drawn before the early
    // return, so it appears even without rows.
    paintSurface(painter, panel, 14, olv.surface(), olv.shadowCard());
    if (!rows_) {
        return;
    }
    painter.setFont(fontOfSize(13, QFont::DemiBold));
    const QStringList senders{QStringLiteral("Maya Chen"),  QStringLiteral("Olvane Team"),
                              QStringLiteral("Jonas Berg"), QStringLiteral("Priya Raman"),
                              QStringLiteral("Leo Marten"), QStringLiteral("Ana Lima"),
                              QStringLiteral("Sam Okafor"), QStringLiteral("Ruth Vogel")};
    const QStringList lines{
        QStringLiteral("Quarterly planning notes and the draft agenda for Thursday"),
        QStringLiteral("Welcome to your new inbox — a few tips to get started"),
        QStringLiteral("Re: photos from the weekend trip"),
        QStringLiteral("Invoice 2024-118 is ready"),
        QStringLiteral("Can we move our call to 3:30?"),
        QStringLiteral("Lunch next week?"),
        QStringLiteral("Build 4.2 release checklist"),
        QStringLiteral("Your order has shipped")};
    for (int i = 0; i < senders.size(); ++i) {
        const qreal y = panel.top() + 24 + i * 64;
        // The rows are 64 apart, starting 24 below the panel's top, and each is drawn only if its
        // 50-pixel height fits. For a 300-high widget, the panel ends at 290, so y must be at most
        // 240; only rows 0 to 3 qualify, and four rows are shown.
        if (y + 50 > panel.bottom()) {
            break;
        }
        // The avatar colour is chosen from the sender's name.
        const QColor colour = Olv::avatarColor(senders[i]);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(panel.left() + 20, y + 4, 32, 32));
        painter.setPen(olv.text());
        painter.setFont(fontOfSize(13, QFont::DemiBold));
        painter.drawText(QPointF(panel.left() + 66, y + 16), senders[i]);
        painter.setPen(olv.textSecondary());
        painter.setFont(fontOfSize(12.5));
        // The subject line is elided on the right to fit the panel's width less 90.
        const QRectF text(panel.left() + 66, y + 22, panel.width() - 90, 18);
        painter.drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(painter.font()).elidedText(lines[i], Qt::ElideRight, text.width()));
        // A one-pixel separator runs under each row, at 52 below its top.
        painter.fillRect(QRectF(panel.left() + 66, y + 52, panel.width() - 86, 1), olv.separator());
    }
}

} // namespace wrenlow::gallery
