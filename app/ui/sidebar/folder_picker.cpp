/*
 * Builds the "Move to folder" sheet and the coroutine that awaits it. The picker puts one button
 * per mailbox in a scroll area. A click closes the enclosing FamilyModal with that mailbox's
 * index, and the header's close action closes it with an empty value. showFolderPicker then turns
 * the result back into a MailboxInfo, or into nothing.
 */
#include "app/ui/sidebar/folder_picker.h"

#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/sidebar/sidebar_rows.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// One folder of the picker.
class FolderChoice : public QAbstractButton {
public:
    FolderChoice(const Olv& olv, const MailboxInfo& mailbox, QWidget* parent)
        : QAbstractButton(parent), olv_(olv), icon_(mailboxIcon(mailbox)) {
        // A mailbox without a display name shows its path. The tooltip shows the path only when it
        // differs from the shown text, so it never repeats the label.
        setText(mailbox.name.isEmpty() ? mailbox.path : mailbox.name);
        setAccessibleName(text());
        setToolTip(mailbox.path != text() ? mailbox.path : QString());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The row box is inset 12px at the sides and 2px at the top and bottom. The 18px icon sits
        // 12px in and is vertically centred. The text starts 42px in (12 + 18 + 12) and is elided
        // on the right to fit.
        const QRectF box = QRectF(rect()).adjusted(12, 2, -12, -2);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(olv_.hover());
            p.drawRoundedRect(box, 9, 9);
        }
        paintIcon(p, icon_, QRectF(box.left() + 12, box.center().y() - 9, 18, 18),
                  olv_.textSecondary());
        p.setPen(olv_.text());
        p.setFont(fontOfSize(13.5));
        const QRectF label = box.adjusted(42, 0, -12, 0);
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(text(), Qt::ElideRight, label.width()));
        if (hasFocus()) {
            paintFocusRing(p, box, 9, olv_.accent());
        }
    }

private:
    const Olv& olv_;
    IconKind icon_;
};

} // namespace

FolderPicker::FolderPicker(const Olv& olv, QList<MailboxInfo> mailboxes, QWidget* parent)
    : QWidget(parent), mailboxes_(std::move(mailboxes)) {
    setObjectName(QStringLiteral("folderPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    layout->addWidget(new SheetHeader(
        QStringLiteral("Move to folder"), {},
        [this] {
            if (FamilyModal* modal = FamilyModal::of(this)) {
                // An empty QVariant closes the sheet, and showFolderPicker reads it as no choice.
                modal->close({});
            }
        },
        this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    for (int i = 0; i < mailboxes_.size(); ++i) {
        auto* choice = new FolderChoice(olv, mailboxes_[i], list);
        // Each button captures its position i, which indexes both mailboxes_ and the list passed
        // to showFolderPicker, because the picker was built from a copy of that list.
        connect(choice, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        listLayout->addWidget(choice);
    }
    // The stretch keeps a short list packed at the top of the scroll area.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    shell_style::clearScrollArea(scroll);
    layout->addWidget(scroll, 1);
}

void FolderPicker::choose(int index) {
    if (FamilyModal* modal = FamilyModal::of(this)) {
        modal->close(index);
    }
}

QCoro::Task<std::optional<MailboxInfo>> showFolderPicker(QWidget* context,
                                                         QList<MailboxInfo> mailboxes) {
    auto* picker = new FolderPicker(olvOf(context), mailboxes);
    const QString barrier = QStringLiteral("Close Move to folder");
    const QVariant chosen = co_await showFamilyModal(context, barrier, picker,
                                                     FolderPicker::maxHeight, FolderPicker::width);
    bool ok = false;
    const int index = chosen.toInt(&ok);
    // The result is checked before use. An invalid variant (closed without a choice), a
    // non-integer, or an index outside the list all give nullopt.
    if (!chosen.isValid() || !ok || index < 0 || index >= mailboxes.size()) {
        co_return std::nullopt;
    }
    co_return mailboxes[index];
}

} // namespace wrenlow::app
