/*
 * Builds a two-section sheet of saved drafts and queued outgoing messages from a MailStore, each
 * section a list of rows keyed by id. sync is the one refresh path: it runs at construction, on
 * every store update, and from a single-shot timer armed for the earliest waiting message due in
 * the future, so time-dependent looks update without a store change. syncRows drops rows whose id
 * has left the store, creates missing ones with their actions and reorders them to the store's
 * order; sync then sets every row's look from the current data. showSection switches lists, empty
 * states, button checks and the focus proxy.
 */
#include "app/ui/compose_manager/compose_manager.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/compose_manager/compose_manager_rows.h"
#include "app/ui/compose_manager/compose_queue_texts.h"
#include "app/ui/composer/hover_tracking.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Height of a section button; half of it is the corner radius of its pill-shaped outline.
constexpr int kSectionHeight = 34;

} // namespace

// ---- section button --------------------------------------------------------------------------

ComposeSectionButton::ComposeSectionButton(Olv& olv, QString label, QWidget* parent)
    : QAbstractButton(parent), olv_(olv), label_(std::move(label)) {
    // Auto-exclusive, so checking one section button unchecks its sibling under the same parent.
    setCheckable(true);
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Sets the text and accessibility strings for a count of 0.
    setCount(0);
}

void ComposeSectionButton::setCount(int count) {
    count_ = count;
    // The button's text carries label and count; accessibility gets the label as the name and the
    // count as the description.
    setText(label_ + QLatin1Char(' ') + QString::number(count));
    setAccessibleName(label_);
    setAccessibleDescription(QString::number(count));
    // The pill's width depends on the count's digits, so the layout is told the size hint changed.
    updateGeometry();
    update();
}

QSize ComposeSectionButton::sizeHint() const {
    const QFontMetrics label(fontOfSize(13, QFont::DemiBold));
    const QFontMetrics count(fontOfSize(11.5, QFont::DemiBold));
    // Mirrors paintEvent: 14 left padding, label, 8 gap, the pill (at least 20, else digits plus
    // 12), 12 right. A label 50 wide and a count 7 wide give 14 + 50 + 8 + 20 + 12 = 104.
    const int pill = qMax(20, count.horizontalAdvance(QString::number(count_)) + 12);
    return {14 + label.horizontalAdvance(label_) + 8 + pill + 12, kSectionHeight};
}

void ComposeSectionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so a stroked edge is not cut off at the widget's border.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Checked draws the control surface with a hairline, hovered only a hover fill; otherwise no
    // background is painted.
    if (isChecked()) {
        paintSurface(p, area, kSectionHeight / 2.0, olv_.controlSurface(), {},
                     olv_.modalHairline());
    } else if (hovered_) {
        paintSurface(p, area, kSectionHeight / 2.0, olv_.hover());
    }
    // The focus ring sits one pixel inside the outline, with its radius reduced by the same pixel.
    if (hasFocus()) {
        QPen ring(olv_.accent(), 2);
        p.setPen(ring);
        p.drawRoundedRect(area.adjusted(1, 1, -1, -1), kSectionHeight / 2.0 - 1,
                          kSectionHeight / 2.0 - 1);
    }
    p.setFont(fontOfSize(13, QFont::DemiBold));
    p.setPen(isChecked() ? olv_.text() : olv_.textSecondary());
    const int labelWidth = p.fontMetrics().horizontalAdvance(label_);
    p.drawText(QRectF(14, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    p.setFont(fontOfSize(11.5, QFont::DemiBold));
    const QString number = QString::number(count_);
    const qreal pillWidth = qMax(20, p.fontMetrics().horizontalAdvance(number) + 12);
    // The pill is 20 high, centred vertically and placed after the label with the same 8 gap
    // sizeHint counts.
    const QRectF pill(14 + labelWidth + 8, (height() - 20) / 2.0, pillWidth, 20);
    // The checked pill takes atPercent of the accent at 14 with accent text; an unchecked one
    // takes the card colour with secondary text.
    paintSurface(p, pill, 10, isChecked() ? atPercent(olv_.accent(), 14) : olv_.card());
    p.setPen(isChecked() ? olv_.accent() : olv_.textSecondary());
    p.drawText(pill, Qt::AlignCenter, number);
}

// ---- manager -----------------------------------------------------------------------------------

ComposeManager::ComposeManager(MailStore& store, Olv& olv, QString section, QWidget* parent)
    : QWidget(parent), store_(&store), olv_(olv),
      section_(section == QLatin1String(outboxSection) ? QString::fromLatin1(outboxSection)
                                                       : QString::fromLatin1(draftsSection)) {
    setObjectName(QStringLiteral("composeManager"));
    setAccessibleName(QStringLiteral("Drafts & Outbox"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The header's close action takes the same closePanel path as opening a draft does.
    root->addWidget(new SheetHeader(
        QStringLiteral("Drafts & Outbox"), {}, [this] { closePanel(); }, this));

    auto* sections = new QWidget(this);
    auto* sectionsLayout = new QHBoxLayout(sections);
    sectionsLayout->setContentsMargins(20, 0, 20, 10);
    sectionsLayout->setSpacing(6);
    draftsButton_ = new ComposeSectionButton(olv_, QStringLiteral("Drafts"), sections);
    outboxButton_ = new ComposeSectionButton(olv_, QStringLiteral("Outbox"), sections);
    sectionsLayout->addWidget(draftsButton_);
    sectionsLayout->addWidget(outboxButton_);
    sectionsLayout->addStretch(1);
    root->addWidget(sections);
    connect(draftsButton_, &QAbstractButton::clicked, this,
            [this] { showSection(QString::fromLatin1(draftsSection)); });
    connect(outboxButton_, &QAbstractButton::clicked, this,
            [this] { showSection(QString::fromLatin1(outboxSection)); });

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's surface shows through the list.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"
                                          " #composeManagerLists { background: transparent; }"));
    auto* lists = new QWidget(scroll_);
    lists->setObjectName(QStringLiteral("composeManagerLists"));
    lists->setAutoFillBackground(false);
    auto* listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(12, 0, 12, 12);
    listsLayout->setSpacing(0);
    draftsList_ = new QWidget(lists);
    outboxList_ = new QWidget(lists);
    draftsLayout_ = new QVBoxLayout(draftsList_);
    outboxLayout_ = new QVBoxLayout(outboxList_);
    for (QVBoxLayout* layout : {draftsLayout_, outboxLayout_}) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Each section has its own empty state below the lists; showSection shows at most one, and
    // only when that section has no rows.
    draftsEmpty_ = new EmptyState(IconKind::drafts, QStringLiteral("No saved drafts."), {}, lists);
    outboxEmpty_ =
        new EmptyState(IconKind::outbox, QStringLiteral("Nothing is waiting to send."), {}, lists);
    draftsEmpty_->setAccessibleName(QStringLiteral("No saved drafts."));
    outboxEmpty_->setAccessibleName(QStringLiteral("Nothing is waiting to send."));
    listsLayout->addWidget(draftsList_);
    listsLayout->addWidget(outboxList_);
    listsLayout->addWidget(draftsEmpty_, 0, Qt::AlignHCenter);
    listsLayout->addWidget(outboxEmpty_, 0, Qt::AlignHCenter);
    listsLayout->addStretch(1);
    scroll_->setWidget(lists);
    scroll_->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll_, 1);

    // The due timer runs sync once when the next scheduled send comes due; each sync re-arms or
    // stops it.
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &ComposeManager::sync);
    new StoreUpdates(
        &store, [this] { sync(); }, this);
    // The first sync builds the rows before showSection decides which empty state to show.
    sync();
    showSection(section_);
}

void ComposeManager::refresh() {
    sync();
}

void ComposeManager::showSection(const QString& section) {
    // Any section name but the outbox one falls back to drafts.
    section_ = section == QLatin1String(outboxSection) ? QString::fromLatin1(outboxSection)
                                                       : QString::fromLatin1(draftsSection);
    const bool outbox = section_ == QLatin1String(outboxSection);
    draftsButton_->setChecked(!outbox);
    outboxButton_->setChecked(outbox);
    // The keyboard starts on the section shown.
    setFocusProxy(outbox ? static_cast<QWidget*>(outboxButton_) : draftsButton_);
    draftsList_->setVisible(!outbox);
    outboxList_->setVisible(outbox);
    draftsEmpty_->setVisible(!outbox && draftRows_.isEmpty());
    outboxEmpty_->setVisible(outbox && outboxRows_.isEmpty());
}

// Lists only the shown section's rows in layout order, skipping any layout item that is not a row.
QList<ComposeQueueItem*> ComposeManager::rows() const {
    QVBoxLayout* layout = section_ == QLatin1String(outboxSection) ? outboxLayout_ : draftsLayout_;
    QList<ComposeQueueItem*> out;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* row = qobject_cast<ComposeQueueItem*>(layout->itemAt(i)->widget())) {
            out.append(row);
        }
    }
    return out;
}

QWidget* ComposeManager::emptyState() const {
    QWidget* empty = section_ == QLatin1String(outboxSection) ? static_cast<QWidget*>(outboxEmpty_)
                                                              : static_cast<QWidget*>(draftsEmpty_);
    // isVisibleTo(this) asks whether the empty state would show along with the manager, so the
    // answer holds even while the manager itself is hidden.
    return empty->isVisibleTo(const_cast<ComposeManager*>(this)) ? empty : nullptr;
}

// Makes the layout hold one row per id in `order`, the row for order[i] at index i. Rows whose id
// is gone leave the layout and are hidden at once but deleted through deleteLater. Existing rows
// are kept and moved only when their index differs.
void ComposeManager::syncRows(QVBoxLayout* layout, QHash<QString, ComposeQueueItem*>& rows,
                              const QStringList& order,
                              const std::function<ComposeQueueItem*(const QString&)>& make) {
    for (auto it = rows.begin(); it != rows.end();) {
        if (!order.contains(it.key())) {
            layout->removeWidget(it.value());
            it.value()->hide();
            it.value()->deleteLater();
            it = rows.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < order.size(); ++i) {
        ComposeQueueItem* row = rows.value(order.at(i));
        if (!row) {
            row = make(order.at(i));
            rows.insert(order.at(i), row);
            // Inserting at i works because the loop has already placed rows 0 ... i-1.
            layout->insertWidget(i, row);
            row->show();
        } else if (layout->indexOf(row) != i) {
            layout->removeWidget(row);
            layout->insertWidget(i, row);
        }
    }
}

void ComposeManager::sync() {
    if (!store_) {
        return;
    }
    // Row actions capture a QPointer to the store, so a click after the store is gone does
    // nothing.
    QPointer<MailStore> store = store_;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QStringList draftIds;
    for (const SavedDraft& draft : store_->drafts()) {
        draftIds.append(draft.id);
    }
    syncRows(draftsLayout_, draftRows_, draftIds, [this, store](const QString& id) {
        return new ComposeQueueItem(
            olv_, id, [this, id] { openDraft(id); },
            [store, id] {
                if (store) {
                    // Removal runs as a detached task; the row goes away on the sync after the
                    // store drops the draft.
                    platform::spawn(store->removeDraft(id), QStringLiteral("remove draft"));
                }
            },
            draftsList_);
    });
    // syncRows has just made a row for every draft id, so value() here always finds one.
    for (const SavedDraft& draft : store_->drafts()) {
        draftRows_.value(draft.id)->setLook(draftLook(draft));
    }

    QStringList outboxIds;
    std::optional<QDateTime> nextDue;
    for (const QueuedOutgoingMessage& message : store_->outbox()) {
        outboxIds.append(message.id);
        // Only waiting messages due after now count; the earliest of them arms the timer.
        if (message.state == OutgoingState::waiting && message.sendAt > now &&
            (!nextDue || message.sendAt < *nextDue)) {
            nextDue = message.sendAt;
        }
    }
    syncRows(outboxLayout_, outboxRows_, outboxIds, [this, store](const QString& id) {
        return new ComposeQueueItem(
            olv_, id,
            [this, store, id] {
                if (!store) {
                    return;
                }
                for (const QueuedOutgoingMessage& m : store->outbox()) {
                    if (m.id == id && m.state == OutgoingState::failed) {
                        platform::spawn(store->retryOutgoing(id), QStringLiteral("retry send"));
                    }
                }
            },
            [store, id] {
                if (store) {
                    platform::spawn(store->removeOutgoing(id), QStringLiteral("remove outgoing"));
                }
            },
            outboxList_);
    });
    // Titles are parsed from the raw MIME once per id and cached; entries for ids no longer in the
    // outbox are dropped here.
    for (auto it = outboxTitles_.begin(); it != outboxTitles_.end();) {
        it = outboxIds.contains(it.key()) ? std::next(it) : outboxTitles_.erase(it);
    }
    for (const QueuedOutgoingMessage& message : store_->outbox()) {
        auto title = outboxTitles_.find(message.id);
        if (title == outboxTitles_.end()) {
            title = outboxTitles_.insert(message.id, outboxRowTitle(message.rawMime));
        }
        // The look depends on `now`, which is why the due timer runs sync again.
        outboxRows_.value(message.id)->setLook(outboxLook(message, *title, now));
    }

    draftsButton_->setCount(int(draftIds.size()));
    outboxButton_->setCount(int(outboxIds.size()));
    // Shown again so the empty states follow the new row counts.
    showSection(section_);
    if (nextDue) {
        // The delay is the time to the next send plus 50 ms, kept between 0 and 24 h: a send 2 s
        // away arms 2050 ms; one three days away arms 24 h, and that sync arms the timer again.
        due_.start(int(qBound(qint64(0), now.msecsTo(*nextDue) + 50, qint64(24) * 3600 * 1000)));
    } else {
        due_.stop();
    }
}

void ComposeManager::openDraft(const QString& id) {
    if (!store_) {
        return;
    }
    std::optional<SavedDraft> draft;
    // If ids repeat, the last matching draft wins.
    for (const SavedDraft& each : store_->drafts()) {
        if (each.id == id) {
            draft = each;
        }
    }
    // The window is held in a QPointer before closePanel, which may close the layer holding this
    // manager; the composer then opens against that window if it still exists.
    QPointer<QWidget> context = window();
    closePanel();
    if (draft && context) {
        ComposeRequest request;
        request.draft = draft;
        openComposer(context, request);
    }
}

void ComposeManager::closePanel() {
    // closed is emitted first; a set close handler then takes the place of closing the enclosing
    // modal layer.
    Q_EMIT closed();
    if (closeHandler_) {
        closeHandler_();
    } else if (ModalLayer* layer = ModalLayer::enclosing(this)) {
        layer->closeLayer({});
    }
}

} // namespace wrenlow::app

namespace wrenlow::app {

bool ComposeSectionButton::event(QEvent* event) {
    // Repaints only when trackHover returns true; the event always goes on to the base class.
    if (trackHover(event, hovered_)) {
        update();
    }
    return QAbstractButton::event(event);
}

} // namespace wrenlow::app
