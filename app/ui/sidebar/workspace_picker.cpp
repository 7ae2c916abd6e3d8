/*
 * Shows the current workspace as a button and opens or closes the workspace menu panel on click.
 * The panel is created on demand and held through a QPointer, which becomes null once the panel
 * deletes itself after dismissal. The panel's close callback repaints the chevron. paintEvent
 * reads the store on every call, while refresh updates the text, accessible name and tooltip.
 */
#include "app/ui/sidebar/workspace_picker.h"

#include "app/models/workspace/workspace_theme.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/workspace_glyph.h"
#include "app/ui/sidebar/workspace_menu_panel.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QContextMenuEvent>
#include <QPainter>

namespace wrenlow::app {

WorkspacePicker::WorkspacePicker(MailStore& store, const Olv& olv, QWidget* parent)
    : QAbstractButton(parent), store_(store), olv_(olv) {
    setObjectName(QStringLiteral("workspacePicker"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(height);
    connect(this, &QAbstractButton::clicked, this, &WorkspacePicker::toggleMenu);
    refresh();
}

// A missing emoji or one made only of whitespace falls back to the default glyph; otherwise the
// trimmed emoji is returned.
QString WorkspacePicker::glyphFor(const std::optional<QString>& emoji) {
    const QString trimmed = emoji.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("\u2709\uFE0F") : trimmed;
}

void WorkspacePicker::refresh() {
    const Workspace& current = store_.currentWorkspace();
    setText(current.name);
    setAccessibleName(current.name);
    setAccessibleDescription(QStringLiteral("Workspace"));
    setToolTip(QStringLiteral("Workspaces"));
    update();
}

// A panel that has been dismissed but not yet deleted is hidden, so it counts as closed here.
bool WorkspacePicker::menuOpen() const {
    return !panel_.isNull() && panel_->isVisible();
}

WorkspaceMenuPanel* WorkspacePicker::panel() const {
    return panel_;
}

void WorkspacePicker::openMenu() {
    if (menuOpen()) {
        return;
    }
    // The callback holds the picker through a QPointer, so it does nothing if the picker has been
    // destroyed before the panel closes.
    panel_ = new WorkspaceMenuPanel(store_, olv_, this, [self = QPointer<WorkspacePicker>(this)] {
        if (self) {
            self->update();
        }
    });
    update();
}

void WorkspacePicker::closeMenu() {
    if (panel_) {
        // dismiss only schedules deletion; panel_ turns null when the panel is actually deleted.
        panel_->dismiss();
    }
    update();
}

void WorkspacePicker::toggleMenu() {
    if (menuOpen()) {
        closeMenu();
    } else {
        openMenu();
    }
}

void WorkspacePicker::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is opened first; this does nothing if it is already open. A real workspace, where
    // the index is not -1, then also gets its context menu; "All Workspaces" gets only the menu.
    openMenu();
    const int index = store_.currentWorkspaceIndex();
    if (index != -1) {
        const QPoint at = window()->mapFromGlobal(event->globalPos());
        platform::spawn(sidebar_menus::openWorkspaceContextMenu(this, &store_, index, at),
                        QStringLiteral("workspace menu"));
    }
    event->accept();
}

void WorkspacePicker::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspacePicker::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspacePicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 2, -1, -2);
    // The fill is highlighted while hovered or while the menu is open.
    QColor fill = olv_.workspaceFill(menuOpen() || hovered_);
    paintSurface(p, box, 12, fill, olv_.shadowWorkspace());
    paintHairline(p, box, 12, olv_.tint(), 1);

    const Workspace& current = store_.currentWorkspace();
    const WorkspaceTheme& theme = WorkspaceTheme::byKey(current.themeKey);
    const QRectF tile(box.left() + 7, box.center().y() - 14, 28, 28);
    paintWorkspaceGlyph(p, tile, glyphFor(current.emoji), theme.accent, olv_, current.name);

    const QRectF chevron(box.right() - 26, box.center().y() - 8, 16, 16);
    paintIcon(p, menuOpen() ? IconKind::chevronUp : IconKind::chevronDown, chevron,
              olv_.inkSecondary());

    p.setPen(olv_.ink());
    p.setFont(fontOfSize(13.5, QFont::DemiBold));
    // The label starts 10px right of the tile and ends 6px before the chevron, which gives a width
    // of chevron.left - tile.right - 16.
    const QRectF label(tile.right() + 10, box.top(), chevron.left() - tile.right() - 16,
                       box.height());
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(current.name, Qt::ElideRight, label.width()));
    if (hasFocus()) {
        paintFocusRing(p, box, 12, olv_.accent());
    }
}

} // namespace wrenlow::app
