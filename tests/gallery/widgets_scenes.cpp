// The shared controls: confirmation, toasts, menus, modal sheet, drawer, building blocks,
// avatars and the icon set.
#include "app/main/wrenlow_app.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/building_blocks.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/olvane_menu.h"
#include "app/ui/widgets/sender_avatar.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/window_context.h"
#include "gallery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace wrenlow::app;
using wrenlow::gallery::Scene;
using wrenlow::gallery::SceneContext;
using wrenlow::gallery::SceneRegistration;

namespace {

// The backdrop with a column of real widgets laid over its content panel.
QVBoxLayout* panelColumn(SceneContext& ctx) {
    // The layout is installed on the backdrop, so every widget and sublayout added to the returned
    // column ends up inside the backdrop that was just set as content.
    QWidget* backdrop = ctx.backdrop(false);
    ctx.setContent(backdrop);
    // The left inset depends on the scene width. At 800 px wide the column starts 264 + 28 = 292
    // px from the left edge; at 600 px it starts only 10 + 28 = 38 px in. The other margins and
    // the 14 px spacing do not change with width.
    const int left = ctx.width() >= 720 ? 264 : 10;
    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(left + 28, 34, 38, 34);
    column->setSpacing(14);
    return column;
}

// Small secondary text placed beside rows of samples. The lambda picks the colour from the Olv it
// is given rather than fixing one colour on the label.
ThemedLabel* caption(const QString& text) {
    auto* label = new ThemedLabel(text, [](const Olv& olv) { return olv.textSecondary(); });
    label->setFont(fontOfSize(12));
    return label;
}

// Builds a 44 px settings row: the title at the left, the value pushed to the right edge by the
// stretch, and 14 px side padding. The row is a HoverRow with an empty callback but is returned as
// QWidget*. The group-card scene casts it back to HoverRow, so this must keep creating a HoverRow.
QWidget* settingsRow(const QString& title, const QString& value) {
    auto* row = new HoverRow([] {});
    row->setFixedHeight(44);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 0, 14, 0);
    auto* name = new ThemedLabel(title, [](const Olv& olv) { return olv.text(); });
    name->setFont(fontOfSize(13));
    auto* shown = new ThemedLabel(value, [](const Olv& olv) { return olv.textSecondary(); });
    shown->setFont(fontOfSize(13));
    layout->addWidget(name);
    layout->addStretch();
    layout->addWidget(shown);
    return row;
}

// Ten entries in three groups, split by the two std::nullopt items. Each entry gives an id string,
// then the label and the icon. Only the delete entry passes a colour in the last field; the others
// leave it empty with {}.
MenuEntries conversationMenu() {
    return {
        MenuEntry{QStringLiteral("reply"), QStringLiteral("Reply"), IconKind::reply, {}},
        MenuEntry{QStringLiteral("replyAll"), QStringLiteral("Reply All"), IconKind::replyAll, {}},
        MenuEntry{QStringLiteral("forward"), QStringLiteral("Forward"), IconKind::forward, {}},
        std::nullopt,
        MenuEntry{
            QStringLiteral("unread"), QStringLiteral("Mark as Unread"), IconKind::markUnread, {}},
        MenuEntry{QStringLiteral("flag"), QStringLiteral("Flag"), IconKind::flag, {}},
        MenuEntry{QStringLiteral("archive"), QStringLiteral("Archive"), IconKind::archive, {}},
        MenuEntry{QStringLiteral("move"), QStringLiteral("Move to…"), IconKind::move, {}},
        std::nullopt,
        MenuEntry{QStringLiteral("delete"), QStringLiteral("Delete"), IconKind::trash,
                  QColor::fromRgba(0xFFD92D20)}};
}

// Anchor point for the shown menus: (420, 140) when the scene is at least 720 px wide, otherwise
// (150, 140). This is the same 720 px break that panelColumn uses.
QPoint menuPoint(SceneContext& ctx) {
    return QPoint(ctx.width() >= 720 ? 420 : 150, 140);
}

const SceneRegistration confirmation{Scene{
    QStringLiteral("widgets"), QStringLiteral("confirmation"), [](SceneContext& ctx) {
        // Each overlay scene first sets a plain backdrop as content and then opens its overlay
        // over the app. The confirmation's return value goes to ctx.keep, which the toast scenes
        // below do not do.
        ctx.setContent(ctx.backdrop());
        ctx.keep(showFamilyConfirmation(
            &ctx.app(), QStringLiteral("Delete"),
            QStringLiteral("The account and its downloaded mail are removed from this computer. "
                           "Nothing is deleted on the server."),
            QStringLiteral("Remove account?")));
    }}};

const SceneRegistration plainToast{
    Scene{QStringLiteral("widgets"), QStringLiteral("toast-plain"), [](SceneContext& ctx) {
              ctx.setContent(ctx.backdrop());
              // Toast with default options: no action and no error flag.
              showToast(&ctx.app(), QStringLiteral("Copied to clipboard"));
          }}};

const SceneRegistration actionToast{
    Scene{QStringLiteral("widgets"), QStringLiteral("toast-action"), [](SceneContext& ctx) {
              ctx.setContent(ctx.backdrop());
              ToastOptions options;
              options.actionLabel = QStringLiteral("Undo");
              // The action does nothing when pressed; only its label and its presence are shown
              // here.
              options.onAction = [] {
              };
              showToast(&ctx.app(), QStringLiteral("Archived — Ctrl+Z to undo"), options);
          }}};

const SceneRegistration errorToast{Scene{
    QStringLiteral("widgets"), QStringLiteral("toast-error"), [](SceneContext& ctx) {
        ctx.setContent(ctx.backdrop());
        ToastOptions options;
        // Only the error flag is set; the rest of ToastOptions keeps its defaults. The message
        // runs to two full sentences.
        options.error = true;
        showToast(&ctx.app(),
                  QStringLiteral("Send failed: the server closed the connection while the "
                                 "message was being delivered. It will be sent again shortly."),
                  options);
    }}};

const SceneRegistration menu{
    Scene{QStringLiteral("widgets"), QStringLiteral("menu"), [](SceneContext& ctx) {
              ctx.setContent(ctx.backdrop());
              // Uses the ten-entry list from conversationMenu, placed at the width-dependent point
              // from menuPoint.
              ctx.keep(showOlvaneMenu(&ctx.app(), menuPoint(ctx), conversationMenu()));
          }}};

const SceneRegistration tallMenu{Scene{
    QStringLiteral("widgets"),
    QStringLiteral("menu-tall"),
    [](SceneContext& ctx) {
        ctx.setContent(ctx.backdrop());
        MenuEntries entries;
        // Sixteen leaf entries with ids "1" to "16" and labels "Folder 1" to "Folder 16". All use
        // the folder icon and no colour.
        for (int i = 1; i <= 16; ++i) {
            entries.append(MenuEntry{
                QString::number(i), QStringLiteral("Folder %1").arg(i), IconKind::folder, {}});
        }
        // Opened 20 px up and to the left of the scene's bottom-right corner, so a list this long
        // has almost no room below or to the right of its anchor.
        ctx.keep(showOlvaneMenu(&ctx.app(), QPoint(ctx.width() - 20, ctx.height() - 20), entries));
    },
    {900},
    520}};

const SceneRegistration treeMenu{Scene{
    QStringLiteral("widgets"), QStringLiteral("menu-tree"), [](SceneContext& ctx) {
        ctx.setContent(ctx.backdrop());
        using Item = OlvaneNativeMenuItem;
        // Two leaves (the first one given the extra true argument), a separator, then two submenus
        // of two leaves each. Each leaf's second string differs from its shown label.
        const QList<Item> items{
            Item::makeLeaf(QStringLiteral("Inbox"), QStringLiteral("inbox"), true),
            Item::makeLeaf(QStringLiteral("Archive"), QStringLiteral("archive")),
            Item::makeSeparator(),
            Item::makeSubmenu(QStringLiteral("Projects"),
                              {Item::makeLeaf(QStringLiteral("Website"), QStringLiteral("web")),
                               Item::makeLeaf(QStringLiteral("Launch"), QStringLiteral("launch"))}),
            Item::makeSubmenu(QStringLiteral("Receipts"),
                              {Item::makeLeaf(QStringLiteral("2024"), QStringLiteral("r2024")),
                               Item::makeLeaf(QStringLiteral("2025"), QStringLiteral("r2025"))}),
        };
        ctx.keep(showOlvaneNativeTreeMenu(&ctx.app(), menuPoint(ctx), items));
    }}};

const SceneRegistration sheet{Scene{
    QStringLiteral("widgets"), QStringLiteral("modal-sheet"), [](SceneContext& ctx) {
        ctx.setContent(ctx.backdrop());
        // The body is laid out as a header, then an inner column inset 22 px on each side, then a
        // stretch that keeps everything at the top. The 22 px bottom margin sits below the
        // stretch.
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 22);
        column->setSpacing(0);
        // The header gets an empty callable, so its handler does nothing.
        column->addWidget(new SheetHeader(QStringLiteral("Workspace"), [] {}));
        auto* content = new QVBoxLayout;
        content->setContentsMargins(22, 0, 22, 0);
        content->setSpacing(8);
        content->addWidget(new SectionLabel(QStringLiteral("Name")));
        auto* name = new QLineEdit(QStringLiteral("Personal"));
        content->addWidget(name);
        content->addSpacing(10);
        content->addWidget(new SectionLabel(QStringLiteral("Accounts")));
        // Three settings rows in one card; the second row shows a dash as its value.
        auto* card = new GroupCard;
        card->addRow(settingsRow(QStringLiteral("maya@olvane.demo"), QStringLiteral("Included")));
        card->addRow(settingsRow(QStringLiteral("maya.chen@work.demo"), QStringLiteral("—")));
        card->addRow(settingsRow(QStringLiteral("Theme"), QStringLiteral("Aurora")));
        content->addWidget(card);
        column->addLayout(content);
        column->addStretch();
        ctx.keep(
            showFamilyModal(&ctx.app(), QStringLiteral("Close workspace editor"), body, 680, 520));
    }}};

const SceneRegistration frosted{
    Scene{QStringLiteral("widgets"), QStringLiteral("modal-frosted"), [](SceneContext& ctx) {
              ctx.setContent(ctx.backdrop());
              auto* body = new QWidget;
              auto* column = new QVBoxLayout(body);
              column->setContentsMargins(0, 0, 0, 22);
              column->addWidget(new SheetHeader(QStringLiteral("New Message")));
              auto* text = new ThemedLabel(QStringLiteral("The window behind this sheet is blurred "
                                                          "under a translucent surface."),
                                           [](const Olv& olv) { return olv.textSecondary(); });
              text->setWordWrap(true);
              // The padding is set on the label itself, because this body has no inner column to
              // carry the 22 px side padding.
              text->setContentsMargins(22, 0, 22, 0);
              column->addWidget(text);
              column->addStretch();
              // Unlike the sheet scene, the options set a blur sigma of 24 on the surface, use the
              // theme's composer modal surface colour, and turn on expandHeight. The header here
              // takes no callback.
              FamilyModalOptions options;
              options.surfaceBlurSigma = 24;
              options.surfaceColor = ctx.olv().composerModalSurface();
              options.expandHeight = true;
              ctx.keep(showFamilyModal(&ctx.app(), QStringLiteral("Close composer"), body, 420, 600,
                                       options));
          }}};

const SceneRegistration drawer{Scene{
    QStringLiteral("widgets"),
    QStringLiteral("drawer"),
    [](SceneContext& ctx) {
        ctx.setContent(ctx.backdrop());
        // Same body pattern as the sheets: a header, then a card of three rows inset 18 px on each
        // side in its own layout.
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 22);
        column->addWidget(new SheetHeader(QStringLiteral("Settings")));
        auto* card = new GroupCard;
        card->addRow(settingsRow(QStringLiteral("Check for mail"), QStringLiteral("Every 5 min")));
        card->addRow(settingsRow(QStringLiteral("Conversations"), QStringLiteral("By subject")));
        card->addRow(settingsRow(QStringLiteral("Notifications"), QStringLiteral("On")));
        auto* inset = new QVBoxLayout;
        inset->setContentsMargins(18, 0, 18, 0);
        inset->addWidget(card);
        column->addLayout(inset);
        // Shown with showMobileTaskDrawer instead of showFamilyModal, using the theme's plain
        // modal surface colour.
        ctx.keep(showMobileTaskDrawer(&ctx.app(), QStringLiteral("Close settings"), body,
                                      ctx.olv().modalSurface()));
    },
    {600, 420}}};

const SceneRegistration banners{
    Scene{QStringLiteral("widgets"), QStringLiteral("error-banner"), [](SceneContext& ctx) {
              // Content-panel scenes start from panelColumn, which already sets the content. They
              // only add widgets, and most end with a stretch so the samples sit at the top.
              QVBoxLayout* column = panelColumn(ctx);
              column->addWidget(new SectionLabel(QStringLiteral("Account")));
              // Two banners: one short message and one much longer one.
              column->addWidget(new ErrorBanner(QStringLiteral("Could not sign in: the server "
                                                               "rejected the password.")));
              column->addWidget(new ErrorBanner(QStringLiteral(
                  "Connection lost. Wrenlow keeps your changes and sends them when the "
                  "server can be reached again; nothing you did is lost.")));
              column->addStretch();
          }}};

const SceneRegistration emptyState{Scene{
    QStringLiteral("widgets"), QStringLiteral("empty-state"), [](SceneContext& ctx) {
        QVBoxLayout* column = panelColumn(ctx);
        // Stacked in the column: one state with icon, title and body text, and one with icon and
        // title only.
        column->addWidget(new EmptyState(IconKind::inbox, QStringLiteral("No conversations"),
                                         QStringLiteral("New mail shows up here as it arrives. "
                                                        "Nothing needs your attention.")));
        // This scene adds no stretch after its last widget, unlike the other panel scenes.
        column->addWidget(new EmptyState(IconKind::search, QStringLiteral("No results")));
    }}};

const SceneRegistration groupCard{Scene{
    QStringLiteral("widgets"), QStringLiteral("group-card"), [](SceneContext& ctx) {
        QVBoxLayout* column = panelColumn(ctx);
        column->addWidget(new SectionLabel(QStringLiteral("Reading")));
        auto* card = new GroupCard;
        card->addRow(settingsRow(QStringLiteral("Conversations"), QStringLiteral("By subject")));
        auto* selected = settingsRow(QStringLiteral("Rich messages"), QStringLiteral("Preview"));
        // settingsRow returns QWidget*, but what it builds is a HoverRow, so this static_cast is
        // valid only while that stays true. It marks the middle row of the first card as selected.
        static_cast<HoverRow*>(selected)->setSelected(true);
        card->addRow(selected);
        card->addRow(settingsRow(QStringLiteral("Load remote images"), QStringLiteral("Ask")));
        column->addWidget(card);
        column->addWidget(new SectionLabel(QStringLiteral("Sending")));
        // A second card holding a single row, under its own section label.
        auto* second = new GroupCard;
        second->addRow(settingsRow(QStringLiteral("Undo send"), QStringLiteral("10 seconds")));
        column->addWidget(second);
        column->addStretch();
    }}};

const SceneRegistration toolbar{
    Scene{QStringLiteral("widgets"), QStringLiteral("toolbar-buttons"), [](SceneContext& ctx) {
              QVBoxLayout* column = panelColumn(ctx);
              // Helper that adds one horizontal line to the column: the given widgets at 10 px
              // spacing, an 8 px gap, a caption at least 90 px wide, then a stretch that keeps the
              // line left-aligned.
              const auto row = [&](const QString& text, QList<QWidget*> widgets) {
                  auto* line = new QHBoxLayout;
                  line->setSpacing(10);
                  for (QWidget* w : widgets) {
                      line->addWidget(w);
                  }
                  auto* label = caption(text);
                  label->setMinimumWidth(90);
                  line->addSpacing(8);
                  line->addWidget(label);
                  line->addStretch();
                  column->addLayout(line);
              };
              // Three buttons are held in named pointers because each needs something done to it
              // beyond construction: busy, highlighted, and the one that receives focus at the
              // end.
              auto* busy = new ToolbarButton(IconKind::refresh, QStringLiteral("Refresh"), [] {});
              busy->setBusy(true);
              auto* highlighted =
                  new ToolbarButton(IconKind::filterUnread, QStringLiteral("Unread only"), [] {});
              highlighted->setHighlighted(true);
              auto* focused = new ToolbarButton(IconKind::search, QStringLiteral("Search"), [] {});
              // The archive button is built with {} in place of a callable, which is the "without
              // action" case named in the caption. The other buttons get empty lambdas.
              row(QStringLiteral("Normal, busy, highlighted, without action, focused"),
                  {new ToolbarButton(IconKind::compose, QStringLiteral("New message"), [] {}), busy,
                   highlighted, new ToolbarButton(IconKind::archive, QStringLiteral("Archive"), {}),
                   focused});
              // Two groups passed as one row: three reply-type buttons, then four filing buttons.
              row(QStringLiteral("Group"),
                  {new ToolbarButtonGroup(
                       {new ToolbarButton(IconKind::reply, QStringLiteral("Reply"), [] {}),
                        new ToolbarButton(IconKind::replyAll, QStringLiteral("Reply all"), [] {}),
                        new ToolbarButton(IconKind::forward, QStringLiteral("Forward"), [] {})}),
                   new ToolbarButtonGroup(
                       {new ToolbarButton(IconKind::archive, QStringLiteral("Archive"), [] {}),
                        new ToolbarButton(IconKind::trash, QStringLiteral("Delete"), [] {}),
                        new ToolbarButton(IconKind::junk, QStringLiteral("Junk"), [] {}),
                        new ToolbarButton(IconKind::move, QStringLiteral("Move"), [] {})})});
              // The chrome buttons take the same icon, text and callback arguments as
              // ToolbarButton.
              row(QStringLiteral("Window chrome"),
                  {new ChromeIconButton(IconKind::sidebar, QStringLiteral("Hide sidebar"), [] {}),
                   new ChromeIconButton(IconKind::settings, QStringLiteral("Settings"), [] {}),
                   new ChromeIconButton(IconKind::plus, QStringLiteral("Add account"), [] {})});
              column->addStretch();
              // Focus is requested last, after every row and the stretch are in the column. It
              // uses a tab reason rather than a mouse reason.
              focused->setFocus(Qt::TabFocusReason);
          }}};

const SceneRegistration avatars{Scene{
    QStringLiteral("widgets"), QStringLiteral("avatars"), [](SceneContext& ctx) {
        QVBoxLayout* column = panelColumn(ctx);
        // Nine name and address pairs. The last one has an empty address, so one avatar in each
        // row is built from a name alone.
        const QList<QPair<QString, QString>> people{
            {QStringLiteral("Maya Chen"), QStringLiteral("maya@olvane.demo")},
            {QStringLiteral("Jonas Berg"), QStringLiteral("jonas.berg@olvane.demo")},
            {QStringLiteral("Priya Raman"), QStringLiteral("priya@studio.demo")},
            {QStringLiteral("GitHub"), QStringLiteral("noreply@github.demo")},
            {QStringLiteral("Leo Marten"), QStringLiteral("leo@marten.demo")},
            {QStringLiteral("Ana Lima"), QStringLiteral("ana.lima@olvane.demo")},
            {QStringLiteral("Sam Okafor"), QStringLiteral("sam@okafor.demo")},
            {QStringLiteral("Ruth Vogel"), QStringLiteral("ruth@vogel.demo")},
            {QStringLiteral("Zoë"), QString()},
        };
        // One row per size, each holding every pair, which gives 27 avatars plus three captions
        // such as "30 px".
        for (const int size : {30, 32, 42}) {
            auto* line = new QHBoxLayout;
            line->setSpacing(12);
            for (const auto& person : people) {
                line->addWidget(new SenderAvatar(person.first, person.second, size));
            }
            auto* label = caption(QStringLiteral("%1 px").arg(size));
            line->addSpacing(6);
            line->addWidget(label);
            line->addStretch();
            column->addLayout(line);
        }
        auto* accounts = new QHBoxLayout;
        accounts->setSpacing(12);
        // Two more avatars at 42 px that pass an explicit colour as a fourth argument, followed by
        // a caption. The rows above pass no colour.
        accounts->addWidget(new SenderAvatar(QStringLiteral("Work"), QStringLiteral("me@work.demo"),
                                             42, QColor::fromRgba(0xFF12A150)));
        accounts->addWidget(new SenderAvatar(QStringLiteral("Home"), QStringLiteral("me@home.demo"),
                                             42, QColor::fromRgba(0xFFBE185D)));
        accounts->addSpacing(6);
        accounts->addWidget(caption(QStringLiteral("Accounts with their own colour")));
        accounts->addStretch();
        column->addLayout(accounts);
        column->addStretch();
    }}};

// Every icon at the sizes the screens use.
class IconSheet : public QWidget {
protected:
    // Fills the widget with the opaque surface colour. Then, for each kind from inbox to star, it
    // draws a 17 px copy in the text colour, a 30 px copy in the accent colour, and the kind's
    // integer value below them.
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), olv.surfaceOpaque());
        constexpr int cell = 58;
        // Columns fill the width minus 40 px in 58 px cells, with at least one column. At 500 px
        // wide, (500 - 40) / 58 = 7 columns. Below 98 px the division gives 0 and max raises it to
        // 1, so i % columns never divides by zero.
        const int columns = std::max(1, (width() - 40) / cell);
        for (int k = int(IconKind::inbox); k <= int(IconKind::star); ++k) {
            // The grid index is the enum value minus one; cells are 58 px wide and rows are 70 px
            // apart. For k = 10 with 7 columns, i = 9 lands in column 2 of row 1, at (136, 90).
            const int i = k - 1;
            const QPointF at(20 + (i % columns) * cell, 20 + (i / columns) * 70);
            paintIcon(painter, IconKind(k), QRectF(at.x() + 4, at.y(), 17, 17), olv.text());
            // The larger copy starts 6 px higher, so it spans y - 6 to y + 24 around the small
            // copy's y to y + 17. Their centres end up within a pixel of each other.
            paintIcon(painter, IconKind(k), QRectF(at.x() + 26, at.y() - 6, 30, 30), olv.accent());
            painter.setPen(olv.textTertiary());
            painter.setFont(fontOfSize(9));
            // The label is the kind's integer value, drawn in a 14 px high box 30 px below the top
            // of the cell.
            painter.drawText(QRectF(at.x(), at.y() + 30, cell - 4, 14), Qt::AlignLeft,
                             QString::number(k));
        }
    }
};

// The icon sheet is set as the content directly, with no backdrop behind it.
const SceneRegistration icons{Scene{QStringLiteral("widgets"),
                                    QStringLiteral("icons"),
                                    [](SceneContext& ctx) { ctx.setContent(new IconSheet); },
                                    {900},
                                    520}};

} // namespace
