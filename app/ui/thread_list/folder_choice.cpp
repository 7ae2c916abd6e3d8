/*
 * Lets the user pick a folder in a sheet: a family modal when the window is wide, a mobile task
 * drawer when it is narrow. folderSheet builds the list; each row closes the surrounding sheet
 * with its index, and the header closes it with an empty value. chooseFolder awaits that value and
 * maps it back to a folder. moveDestinations separately drops Inbox and Sent mailboxes from a
 * list.
 */
#include "app/ui/thread_list/folder_choice.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/hover_row.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/mobile_task_drawer.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

constexpr int kMaxHeight = 520;
constexpr int kWidth = 420;
// A window 700 or more wide gets the modal; narrower windows get the drawer.
constexpr int kWideFrom = 700;
const char* const kBarrier = "Close folder picker";

// Closes the sheet around `inside` (modal or drawer) with `value`.
void closeSheet(QWidget* inside, QVariant value) {
    // A modal is looked up first; otherwise the parent chain is searched for the nearest drawer.
    // If neither is found, nothing closes.
    if (FamilyModal* modal = FamilyModal::of(inside)) {
        modal->close(std::move(value));
        return;
    }
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* drawer = qobject_cast<MobileTaskDrawer*>(w)) {
            drawer->close(std::move(value));
            return;
        }
    }
}

class FolderIcon : public QWidget {
public:
    explicit FolderIcon(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, IconKind::folder, QRectF(rect()), olvOf(this).textSecondary());
    }
};

// The sheet is created without a parent; showFamilyModal or showMobileTaskDrawer receives it.
QWidget* folderSheet(const QList<MailboxInfo>& folders) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("moveToFolder"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    auto* header = new SheetHeader(
        QStringLiteral("Move to folder"), {}, [sheet] { closeSheet(sheet, {}); }, sheet);
    layout->addWidget(header);
    auto* scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(12, 0, 12, 0);
    rows->setSpacing(2);
    for (int i = 0; i < folders.size(); ++i) {
        // A folder with no display name shows its path.
        const QString name = folders[i].name.isEmpty() ? folders[i].path : folders[i].name;
        // The row captures its index, not the folder; chooseFolder looks that index up in the same
        // list it passed here.
        auto* row = new HoverRow([sheet, i] { closeSheet(sheet, i); }, list);
        row->setAccessibleName(name);
        row->setFixedHeight(40);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(12);
        line->addWidget(new FolderIcon(row));
        auto* label = new ThemedLabel(
            name, [](const Olv& olv) { return olv.text(); }, row);
        label->setFont(fontOfSize(13.5));
        line->addWidget(label, 1);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turned it on
    // The minimum height set below allows 42 per row (40 plus 2 spacing). For example, 5 folders
    // need the header height plus 226, capped at 520; past the cap the list scrolls.
    layout->addWidget(scroll, 1);
    // As tall as its folders, within the sheet's limit (the list scrolls beyond it).
    sheet->setMinimumHeight(
        std::min(kMaxHeight, SheetHeader::headerHeight + int(folders.size()) * 42 + 16));
    return sheet;
}

} // namespace

QList<MailboxInfo> moveDestinations(const QList<MailboxInfo>& mailboxes) {
    QList<MailboxInfo> out;
    for (const MailboxInfo& box : mailboxes) {
        // A mailbox with either role is dropped; all others are kept in their original order.
        if (!mailboxHasRole(box, MailboxRole::Inbox) && !mailboxHasRole(box, MailboxRole::Sent)) {
            out.append(box);
        }
    }
    return out;
}

QCoro::Task<std::optional<MailboxInfo>> chooseFolder(QWidget* context, QList<MailboxInfo> folders) {
    QWidget* sheet = folderSheet(folders);
    const QString barrier = QString::fromLatin1(kBarrier);
    QVariant chosen;
    // The choice between modal and drawer is made once, when the sheet opens.
    if (context->window()->width() >= kWideFrom) {
        chosen = co_await showFamilyModal(context, barrier, sheet, kMaxHeight, kWidth);
    } else {
        chosen =
            co_await showMobileTaskDrawer(context, barrier, sheet, olvOf(context).modalSurface());
    }
    bool ok = false;
    const int index = chosen.toInt(&ok);
    // Closing from the header or the barrier yields an invalid QVariant and so nullopt; an index
    // outside the list also returns nullopt.
    if (!chosen.isValid() || !ok || index < 0 || index >= folders.size()) {
        co_return std::nullopt;
    }
    co_return folders[index];
}

} // namespace wrenlow::app
