/*
 * Builds the workspace menu as a child widget of the picker's window, not as a separate popup
 * window. Rows are stacked in a layout and the panel is placed just above its anchor. It closes on
 * Escape or, through an application-wide event filter, on a mouse press outside it. Row clicks go
 * to choose or createNew, which dismiss the panel before spawning the store or editor task.
 * dismiss hides the panel, schedules its deletion and runs onClosed; it does nothing once hidden,
 * so onClosed runs once even if several paths trigger it.
 */
#include "app/ui/sidebar/workspace_menu_panel.h"

#include "app/models/workspace/workspace_theme.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/workspace_editor.h"
#include "app/ui/sidebar/workspace_glyph.h"
#include "app/ui/sidebar/workspace_picker.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// One entry of the menu: a workspace (or "All Workspaces", or "Create New").
class WorkspaceEntry : public QAbstractButton {
public:
    // An empty glyph marks the "Create New" entry, which paints a plus icon and an accent-coloured
    // title instead of a workspace tile.
    WorkspaceEntry(const Olv& olv, QString glyph, QColor accent, QString title, QString subtitle,
                   bool current, QWidget* parent)
        : QAbstractButton(parent), olv_(olv), glyph_(std::move(glyph)), accent_(accent),
          subtitle_(std::move(subtitle)), current_(current) {
        setText(title);
        setAccessibleName(title);
        // Assistive tools read the subtitle with ", current" appended for the chosen row, e.g. "2
        // accounts, current".
        setAccessibleDescription(current ? subtitle_ + QStringLiteral(", current") : subtitle_);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // WA_Hover makes Qt repaint on mouse enter and leave, which keeps the underMouse highlight
        // in paintEvent up to date.
        setAttribute(Qt::WA_Hover);
        // Rows without a subtitle are 38 high; rows with one use entryHeight (46) to fit two
        // lines.
        setFixedHeight(subtitle_.isEmpty() ? 38 : WorkspaceMenuPanel::entryHeight);
    }

    std::function<void(QPoint)> onContextMenu;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1px inset at top and bottom keeps the highlight from touching the row edges.
        const QRectF box = QRectF(rect()).adjusted(0, 1, 0, -1);
        if (underMouse() || current_) {
            p.setPen(Qt::NoPen);
            p.setBrush(current_ ? olv_.selection() : olv_.hover());
            p.drawRoundedRect(box, 9, 9);
        }
        qreal x = box.left() + 8;
        if (glyph_.isEmpty()) {
            paintIcon(p, IconKind::plus, QRectF(x + 5, box.center().y() - 9, 18, 18),
                      olv_.accent());
        } else {
            // The title doubles as the fallback, so an emoji the fonts cannot show becomes the
            // title's first letter.
            paintWorkspaceGlyph(p, QRectF(x, box.center().y() - 14, 28, 28), glyph_, accent_, olv_,
                                text());
        }
        x += 38;
        // The current row reserves 34px on the right for the check mark; other rows keep 10px.
        const qreal right = box.right() - (current_ ? 34 : 10);
        p.setFont(fontOfSize(13.5, QFont::DemiBold));
        p.setPen(glyph_.isEmpty() ? olv_.accent() : olv_.text());
        const QFontMetricsF titleMetrics(p.font());
        // Without a subtitle the title is centred in the box. With one, in the 44-high box of a 46
        // row, the title takes top+5 to top+24 and the subtitle top+23 to top+39.
        if (subtitle_.isEmpty()) {
            p.drawText(QRectF(x, box.top(), right - x, box.height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       titleMetrics.elidedText(text(), Qt::ElideRight, right - x));
        } else {
            p.drawText(QRectF(x, box.top() + 5, right - x, 19), Qt::AlignLeft | Qt::AlignVCenter,
                       titleMetrics.elidedText(text(), Qt::ElideRight, right - x));
            p.setFont(fontOfSize(11.5));
            p.setPen(olv_.textSecondary());
            p.drawText(QRectF(x, box.top() + 23, right - x, 16), Qt::AlignLeft | Qt::AlignVCenter,
                       subtitle_);
        }
        if (current_) {
            paintIcon(p, IconKind::check, QRectF(box.right() - 26, box.center().y() - 8, 16, 16),
                      olv_.accent());
        }
        if (hasFocus()) {
            paintFocusRing(p, box, 9, olv_.accent());
        }
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        if (onContextMenu) {
            onContextMenu(event->globalPos());
            event->accept();
            return;
        }
        QAbstractButton::contextMenuEvent(event);
    }

private:
    const Olv& olv_;
    QString glyph_;
    QColor accent_;
    QString subtitle_;
    bool current_;
};

} // namespace

// Zero and negative counts both give "No accounts"; 1 gives "1 account", and 3 gives "3 accounts".
QString WorkspaceMenuPanel::accountCountText(int count) {
    if (count <= 0) {
        return QStringLiteral("No accounts");
    }
    return count == 1 ? QStringLiteral("1 account") : QStringLiteral("%1 accounts").arg(count);
}

WorkspaceMenuPanel::WorkspaceMenuPanel(MailStore& store, const Olv& olv, QWidget* anchor,
                                       std::function<void()> onClosed)
    : QWidget(anchor->window()), store_(store), olv_(olv), anchor_(anchor),
      onClosed_(std::move(onClosed)) {
    setObjectName(QStringLiteral("workspaceMenu"));
    setAccessibleName(QStringLiteral("Workspaces"));
    auto* layout = new QVBoxLayout(this);
    // The margins include shadowMargin, so the shadow painted around the surface stays inside the
    // widget's own rectangle.
    layout->setContentsMargins(padding + shadowMargin, padding + shadowMargin,
                               padding + shadowMargin, padding + shadowMargin);
    layout->setSpacing(2);

    // Index -1 stands for All Workspaces both in currentWorkspaceIndex and in choose, so the "All"
    // entry is current when the store reports -1.
    const int current = store.currentWorkspaceIndex();
    const Workspace& all = MailStore::allWorkspaces();
    auto* allEntry = new WorkspaceEntry(olv, WorkspacePicker::glyphFor(all.emoji),
                                        WorkspaceTheme::byKey(all.themeKey).accent, all.name,
                                        QStringLiteral("Every account"), current == -1, this);
    connect(allEntry, &QAbstractButton::clicked, this, [this] { choose(-1); });
    layout->addWidget(allEntry);
    for (int i = 0; i < store.workspaces().size(); ++i) {
        const Workspace& workspace = store.workspaces()[i];
        auto* entry = new WorkspaceEntry(
            olv, WorkspacePicker::glyphFor(workspace.emoji),
            WorkspaceTheme::byKey(workspace.themeKey).accent, workspace.name,
            accountCountText(store.accountCountForWorkspace(i)), current == i, this);
        connect(entry, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        // Each row's lambda captures its own index by value. The right-click position is converted
        // into the coordinates of the context widget's window.
        entry->onContextMenu = [this, i](QPoint global) {
            // The anchor is the preferred context; if it has been destroyed, the panel itself is
            // used.
            QWidget* context = anchor_ ? anchor_.data() : static_cast<QWidget*>(this);
            platform::spawn(sidebar_menus::openWorkspaceContextMenu(
                                context, &store_, i, context->window()->mapFromGlobal(global)),
                            QStringLiteral("workspace menu"));
        };
        layout->addWidget(entry);
    }
    auto* divider = new QWidget(this);
    divider->setFixedHeight(9);
    divider->setObjectName(QStringLiteral("workspaceMenuDivider"));
    layout->addWidget(divider);
    // The empty glyph makes this the plus-icon entry; it is never marked current.
    auto* create = new WorkspaceEntry(olv, QString(), olv.accent(), QStringLiteral("Create New"),
                                      QString(), false, this);
    connect(create, &QAbstractButton::clicked, this, &WorkspaceMenuPanel::createNew);
    layout->addWidget(create);

    // The height is measured once, after every entry has been added; place() caps the panel's
    // height at this value.
    contentHeight_ = layout->sizeHint().height();
    // The application-wide filter sees every mouse press, which is how a press outside the panel
    // is detected. The destructor removes it.
    qApp->installEventFilter(this);
    place();
    show();
    raise();
    // Focus starts on "All Workspaces" so the keyboard can move through the entries at once.
    allEntry->setFocus(Qt::PopupFocusReason);
}

WorkspaceMenuPanel::~WorkspaceMenuPanel() {
    qApp->removeEventFilter(this);
}

void WorkspaceMenuPanel::place() {
    if (!anchor_) {
        return;
    }
    const QPoint topLeft = anchor_->mapTo(window(), QPoint(0, 0));
    // The height is the content height, capped by the room above the anchor but never below 120.
    // For example, with the anchor at y=400, content 300 and a 14 margin, min(300, max(120, 412))
    // = 300. The top is then 400-6-300+14 = 108, which leaves the surface's bottom 6px above the
    // anchor and its sides flush with it.
    const int height = std::min(contentHeight_, std::max(120, topLeft.y() - 16 + 2 * shadowMargin));
    setGeometry(topLeft.x() - shadowMargin, topLeft.y() - 6 - height + shadowMargin,
                anchor_->width() + 2 * shadowMargin, height);
}

// Returning when already hidden makes repeated calls harmless. deleteLater defers deletion to the
// event loop, so dismissing from a click handler or from eventFilter does not destroy the panel in
// mid-call.
void WorkspaceMenuPanel::dismiss() {
    if (isHidden()) {
        return;
    }
    hide();
    deleteLater();
    if (onClosed_) {
        onClosed_();
    }
}

void WorkspaceMenuPanel::choose(int index) {
    // The store is taken into a local before dismiss, so the spawned task does not reach it
    // through a panel already scheduled for deletion.
    QPointer<MailStore> store(&store_);
    dismiss();
    platform::spawn(store->selectWorkspace(index), QStringLiteral("workspace selection"));
}

void WorkspaceMenuPanel::createNew() {
    // The context and store are captured before dismiss for the same reason as in choose; the
    // window stands in when the anchor is gone.
    QWidget* context = anchor_ ? anchor_.data() : window();
    MailStore* store = &store_;
    dismiss();
    platform::spawn(openWorkspaceEditor(context, store, std::nullopt),
                    QStringLiteral("workspace editor"));
}

bool WorkspaceMenuPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only presses on widgets while the panel is visible are examined. The filter always returns
    // false, so the press still reaches its target: a click in the message list both closes the
    // menu and acts on the list.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && isVisible()) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool inside = widget == this || isAncestorOf(widget);
        // Presses on the picker are left alone so its own clicked handler closes the menu.
        // Dismissing here as well would let that handler see a closed menu and open it again.
        const bool onAnchor = anchor_ && (widget == anchor_ || anchor_->isAncestorOf(widget));
        // A press in any other top-level window, such as a context menu or sheet opened from a
        // row, keeps the panel open.
        const bool inMenu = widget->window() != window(); // a menu or sheet opened from here
        if (!inside && !onAnchor && !inMenu) {
            dismiss();
        }
    }
    return false;
}

void WorkspaceMenuPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        // Focus goes back to the picker so keyboard focus is not left on the hidden panel.
        if (anchor_) {
            anchor_->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspaceMenuPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(shadowMargin + 0.5, shadowMargin + 0.5,
                                               -shadowMargin - 0.5, -shadowMargin - 0.5);
    QColor surface = olv_.popupSurface();
    surface.setAlpha(255); // drawn over the window, not over a blurred backdrop
    paintSurface(p, box, 14, surface, olv_.shadowPopup(), olv_.modalHairline());
    // The divider widget is only a 9px spacer; the panel draws the separator across its vertical
    // centre, inset 10px from the surface edges.
    if (const QWidget* divider = findChild<QWidget*>(QStringLiteral("workspaceMenuDivider"))) {
        const qreal y = divider->geometry().center().y() + 0.5;
        p.setPen(QPen(olv_.separator(), 1));
        p.drawLine(QPointF(box.left() + 10, y), QPointF(box.right() - 10, y));
    }
}

} // namespace wrenlow::app
