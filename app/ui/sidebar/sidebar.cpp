/*
 * Builds the sidebar: a settings button in a fixed header, a scrolling column of rows described by
 * buildSidebarRows, and the workspace picker at the bottom. refresh reconciles the column with the
 * store's row specs by key: it updates existing widgets in place, creates only the missing ones
 * and moves only those out of order. Store changes arrive through StoreUpdates; while the sidebar
 * is hidden they only mark it dirty. Dragging an account row shows a drop line and reorders the
 * scoped accounts on release.
 */
#include "app/ui/sidebar/sidebar.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/attention_card.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/sidebar_row.h"
#include "app/ui/sidebar/workspace_picker.h"
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

constexpr int kGap = 12;
constexpr int kSide = 10;

// Gap spacers are kept in rows_ beside the rows, under "gap:" keys, so refresh reuses them like
// any other row.
QString gapKey(const QString& before) {
    return QStringLiteral("gap:") + before;
}

} // namespace

Sidebar::Sidebar(MailStore& store, Olv& olv, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), settings_(new ChromeIconButton(
                                                     IconKind::settings, QStringLiteral("Settings"),
                                                     [this] {
                                                         if (settingsAction_) {
                                                             settingsAction_();
                                                         } else {
                                                             openSettings(this);
                                                         }
                                                     },
                                                     this)),
      scroll_(new QScrollArea(this)), list_(new QWidget), listLayout_(new QVBoxLayout(list_)),
      dropIndicator_(new QWidget(list_)), picker_(new WorkspacePicker(store, olv, this)),
      updates_(new StoreUpdates(
          &store, [this] { scheduled(); }, this)) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Sidebar"));
    setFixedWidth(width);
    settings_->setAccessibleName(QStringLiteral("Settings"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, kSide);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(kSide, 7, kSide + 4, 7);
    header->addStretch(1);
    header->addWidget(settings_);
    auto* headerBox = new QWidget(this);
    headerBox->setFixedHeight(headerHeight);
    headerBox->setLayout(header);
    layout->addWidget(headerBox);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The rows sit on the window's gradient.
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea, QWidget#sidebarRows { background: transparent; }"));
    list_->setAutoFillBackground(false);
    list_->setObjectName(QStringLiteral("sidebarRows"));
    listLayout_->setContentsMargins(0, 0, 0, kGap);
    listLayout_->setSpacing(1);
    // The stretch stays last. refresh inserts widgets at indices 0 to n−1 ahead of it, so the rows
    // pack at the top.
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    layout->addWidget(scroll_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(kSide, 8, kSide, 0);
    bottom->addWidget(picker_);
    layout->addLayout(bottom);

    // The drop line is a 2px child of the row list. It is filled with the accent through the
    // palette and shown only during a drag.
    dropIndicator_->setFixedHeight(2);
    dropIndicator_->setAutoFillBackground(true);
    shell_style::followLook(this, olv, [this] {
        shell_style::setPaletteColor(dropIndicator_, QPalette::Window, olv_.accent());
        // Existing rows follow the tokens too: SidebarRows take the row height, and empty-text
        // labels take the secondary ink. Other widgets are left as they are.
        for (QWidget* widget : std::as_const(rows_)) {
            if (auto* row = qobject_cast<SidebarRow*>(widget)) {
                row->setRowHeight(olv_.sidebarRowHeight());
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                shell_style::setPaletteColor(label, QPalette::WindowText, olv_.inkSecondary());
            }
        }
    });
    dropIndicator_->hide();
    refresh();
}

QList<QWidget*> Sidebar::rowWidgets() const {
    QList<QWidget*> out;
    for (int i = 0; i < listLayout_->count(); ++i) {
        if (QWidget* w = listLayout_->itemAt(i)->widget()) {
            out.append(w);
        }
    }
    return out;
}

void Sidebar::scheduled() {
    if (!isVisible()) {
        dirty_ = true; // brought up to date when shown again
        return;
    }
    refresh();
}

void Sidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (dirty_) {
        refresh();
    }
}

void Sidebar::refresh() {
    // Each wanted widget is taken out of rows_ by key, so whatever is left in rows_ after the loop
    // is the set of widgets no spec asked for. next then becomes the new rows_.
    dirty_ = false;
    ++refreshCount_;
    picker_->refresh();
    const QList<SidebarRowSpec> specs = buildSidebarRows(store_);
    QHash<QString, QWidget*> next;
    QList<QWidget*> order;
    bool sawAccount = false;
    bool sawAttention = false;
    // A gap goes in once before the first account row and once before the first attention row.
    // Specs [unified, account A, account B, attention] give the order unified, gap, A, B, gap,
    // card.
    const auto gap = [&](const QString& key) {
        QWidget* spacer = rows_.take(key);
        if (!spacer) {
            spacer = new QWidget(list_);
            spacer->setFixedHeight(kGap);
        }
        next.insert(key, spacer);
        order.append(spacer);
    };
    for (const SidebarRowSpec& spec : specs) {
        using Kind = SidebarRowSpec::Kind;
        if (spec.kind == Kind::account && !sawAccount) {
            sawAccount = true;
            gap(gapKey(QStringLiteral("accounts")));
        }
        if (spec.kind == Kind::attention && !sawAttention) {
            sawAttention = true;
            gap(gapKey(QStringLiteral("attention")));
        }
        QWidget* widget = rows_.take(spec.key);
        switch (spec.kind) {
        case Kind::composeQueue:
            // The compose-queue row comes from ScreenSlots and is requested only once. When it is
            // null the spec adds no widget. The same widget is reused on every later refresh.
            if (!composeQueueAsked_) {
                composeQueueAsked_ = true;
                composeQueue_ = ScreenSlots::composeQueueRow(store_, olv_, list_);
            }
            widget = composeQueue_;
            break;
        case Kind::emptyText:
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                label->setText(spec.label);
                label->setAccessibleName(spec.label);
            } else {
                widget = makeRow(spec);
            }
            break;
        case Kind::attention:
            if (auto* card = qobject_cast<AttentionCard*>(widget)) {
                card->setTexts(AttentionCard::nameFor(store_, spec.accountId), spec.label);
            } else {
                widget = makeRow(spec);
            }
            break;
        default:
            if (auto* row = qobject_cast<SidebarRow*>(widget)) {
                row->setSpec(spec);
            } else {
                widget = makeRow(spec);
            }
            break;
        }
        if (widget) {
            next.insert(spec.key, widget);
            order.append(widget);
        }
    }
    // Rows whose key went away.
    for (QWidget* gone : std::as_const(rows_)) {
        if (gone && gone != composeQueue_) {
            gone->hide();
            gone->deleteLater();
        } else if (gone) {
            gone->hide();
        }
    }
    rows_ = next;
    // Put the widgets in order, moving only those out of place.
    for (int i = 0; i < order.size(); ++i) {
        QWidget* widget = order[i];
        if (listLayout_->indexOf(widget) != i) {
            listLayout_->removeWidget(widget);
            listLayout_->insertWidget(i, widget);
            if (qobject_cast<AttentionCard*>(widget)) {
                listLayout_->setAlignment(widget, Qt::AlignHCenter);
            }
        }
        widget->show();
    }
}

QWidget* Sidebar::makeRow(const SidebarRowSpec& spec) {
    using Kind = SidebarRowSpec::Kind;
    // Empty-text specs become word-wrapped labels, and attention specs become cards. Every other
    // kind becomes a SidebarRow connected to activate, the menus and the drag handlers. Each
    // lambda captures the row itself, so the row's current spec is read when the signal fires.
    if (spec.kind == Kind::emptyText) {
        auto* label = new QLabel(spec.label, list_);
        label->setAccessibleName(spec.label);
        label->setContentsMargins(kSide + 10, 8, kSide, 8);
        label->setFont(fontOfSize(13));
        label->setWordWrap(true);
        shell_style::setPaletteColor(label, QPalette::WindowText, olv_.inkSecondary());
        return label;
    }
    if (spec.kind == Kind::attention) {
        auto* holder = new AttentionCard(store_, olv_, spec.accountId, list_);
        holder->setTexts(AttentionCard::nameFor(store_, spec.accountId), spec.label);
        // Inset like the rows.
        holder->setMaximumWidth(width - 2 * SidebarRow::horizontalInset);
        return holder;
    }
    auto* row = new SidebarRow(olv_, spec, olv_.sidebarRowHeight(), list_);
    connect(row, &QAbstractButton::clicked, this, [this, row] { activate(row); });
    connect(row, &SidebarRow::contextMenuRequested, this,
            [this, row](QPoint global) { rowMenu(row, global); });
    connect(row, &SidebarRow::moreRequested, this, [this, row](QPoint global) {
        platform::spawn(
            sidebar_menus::openAccountMenu(this, &store_, row->spec().accountId, inWindow(global)),
            QStringLiteral("account menu"));
    });
    connect(row, &SidebarRow::dragMoved, this,
            [this, row](QPoint global) { dragMoved(row, global); });
    connect(row, &SidebarRow::dragFinished, this,
            [this, row](QPoint global) { dragFinished(row, global); });
    return row;
}

QPoint Sidebar::inWindow(QPoint globalPos) const {
    return window()->mapFromGlobal(globalPos);
}

void Sidebar::activate(SidebarRow* row) {
    using Kind = SidebarRowSpec::Kind;
    const SidebarRowSpec spec = row->spec();
    // Only the unified, account and mailbox kinds select a view. Other kinds return early, so
    // afterSelection_ runs only after a selection has been handed to the store.
    switch (spec.kind) {
    case Kind::unifiedHeader:
    case Kind::unified:
        platform::spawn(store_.selectUnified(spec.role), QStringLiteral("unified view"));
        break;
    case Kind::account:
        platform::spawn(store_.selectAccount(spec.accountId), QStringLiteral("account view"));
        break;
    case Kind::mailbox:
        if (spec.mailbox) {
            platform::spawn(store_.selectMailbox(*spec.mailbox), QStringLiteral("mailbox view"));
        }
        break;
    default:
        return;
    }
    if (afterSelection_) {
        afterSelection_();
    }
}

void Sidebar::rowMenu(SidebarRow* row, QPoint globalPos) {
    using Kind = SidebarRowSpec::Kind;
    const SidebarRowSpec spec = row->spec();
    const QPoint at = inWindow(globalPos);
    // An account row gets the account menu. The unified header and the unified Inbox get
    // mark-all-read over all Inboxes (nullopt account), and a mailbox row gets it only when the
    // mailbox has the Inbox role. Other rows have no menu.
    switch (spec.kind) {
    case Kind::account:
        platform::spawn(sidebar_menus::openAccountMenu(this, &store_, spec.accountId, at),
                        QStringLiteral("account menu"));
        break;
    case Kind::unifiedHeader:
        platform::spawn(sidebar_menus::openMarkAllReadMenu(this, &store_, std::nullopt, at),
                        QStringLiteral("mark all read"));
        break;
    case Kind::unified:
        if (spec.role == MailboxRole::Inbox) {
            platform::spawn(sidebar_menus::openMarkAllReadMenu(this, &store_, std::nullopt, at),
                            QStringLiteral("mark all read"));
        }
        break;
    case Kind::mailbox:
        if (spec.mailbox && mailboxHasRole(*spec.mailbox, MailboxRole::Inbox)) {
            platform::spawn(sidebar_menus::openMarkAllReadMenu(this, &store_, spec.accountId, at),
                            QStringLiteral("mark all read"));
        }
        break;
    default:
        break;
    }
}

void Sidebar::contextMenuEvent(QContextMenuEvent* event) {
    // Anything that is not a row: the sidebar's own menu.
    platform::spawn(sidebar_menus::openEmptySpaceMenu(this, &store_, olv_.sidebarRight(),
                                                      inWindow(event->globalPos())),
                    QStringLiteral("sidebar menu"));
    event->accept();
}

// Counts the other scoped accounts whose row centre lies above globalY, skipping the dragged
// account and accounts without a row. With rows centred at 100, 140 and 180 and the dragged one at
// 140, a drop at 170 gives 1.
int Sidebar::dropIndexFor(const QString& draggedAccountId, int globalY) const {
    int index = 0;
    for (const MailStore::AccountPtr& account : store_.scopedAccounts()) {
        if (account->id == draggedAccountId) {
            continue;
        }
        const QWidget* row = rows_.value(QStringLiteral("account:") + account->id);
        if (!row) {
            continue;
        }
        const int centre = row->mapToGlobal(QPoint(0, row->height() / 2)).y();
        if (centre < globalY) {
            ++index;
        }
    }
    return index;
}

void Sidebar::dragMoved(SidebarRow* row, QPoint globalPos) {
    const QString dragged = row->spec().accountId;
    const int index = dropIndexFor(dragged, globalPos.y());
    // The line goes above the account row that will follow the dropped one.
    QList<const QWidget*> others;
    for (const MailStore::AccountPtr& account : store_.scopedAccounts()) {
        if (account->id != dragged) {
            if (const QWidget* w = rows_.value(QStringLiteral("account:") + account->id)) {
                others.append(w);
            }
        }
    }
    // With no other rows, the line sits at the dragged row's top. An index past the last row puts
    // the line just below the last other row.
    int y = 0;
    if (others.isEmpty()) {
        y = row->geometry().top();
    } else if (index < others.size()) {
        y = others[index]->geometry().top() - 1;
    } else {
        y = others.last()->geometry().bottom() + 1;
    }
    // The line is inset kSide + 8 = 18px from both sides of the list.
    dropIndicator_->setGeometry(kSide + 8, y, list_->width() - 2 * kSide - 16, 2);
    dropIndicator_->show();
    dropIndicator_->raise();
}

void Sidebar::dragFinished(SidebarRow* row, QPoint globalPos) {
    dropIndicator_->hide();
    const QString dragged = row->spec().accountId;
    const QList<MailStore::AccountPtr> scoped = store_.scopedAccounts();
    // from is the dragged account's position among the scoped accounts. to counts the other
    // accounts above the drop point, which makes it a position among the remaining accounts.
    // Nothing is reordered with fewer than two accounts or when the dragged account is no longer
    // scoped.
    int from = -1;
    for (int i = 0; i < scoped.size(); ++i) {
        if (scoped[i]->id == dragged) {
            from = i;
        }
    }
    const int to = dropIndexFor(dragged, globalPos.y());
    if (from >= 0 && scoped.size() >= 2) {
        store_.reorderScopedAccounts(from, to);
    }
}

} // namespace wrenlow::app
