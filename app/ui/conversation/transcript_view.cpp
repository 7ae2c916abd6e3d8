/*
 * A list view over TranscriptModel that keeps all the state TranscriptDelegate paints from:
 * geometry cached per row key, hover, fade-in times, subject dimming and hover-scale animations,
 * and preview pictures fetched asynchronously. Mouse, keyboard, context-menu and tooltip events go
 * through hitTest, which maps a viewport point to row, part and index, and activate turns such
 * hits into signals to open a message, show a menu, open an attachment, run a rail action or load
 * older messages. A 16 ms ticker repaints while anything animates and stops itself once nothing
 * does. Scroll position survives resizes by anchoring on the topmost visible bubble or the newest
 * end, and reaching the oldest end emits a signal once until the user scrolls away again.
 */
#include "app/ui/conversation/transcript_view.h"

#include "app/main/app_root.h"
#include "app/services/html_preview/html_preview_snapshot_cache.h"
#include "app/services/html_preview/html_preview_snapshot_key.h"
#include "app/theme/olv.h"
#include "app/ui/conversation/transcript_delegate.h"
#include "app/ui/widgets/time_format.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"
#include "platform/engine/engine.h"

#include <QCoroFuture>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <cmath>

namespace wrenlow::app {

namespace {

// Cubic ease-out, clamped to 0..1: t = 0.5 gives 1 − 0.5³ = 0.875, so motion starts fast and
// settles.
qreal eased(qreal t) {
    return 1 - std::pow(1 - std::clamp<qreal>(t, 0, 1), 3);
}

// Fetches a preview picture and hands it to the view when it arrives (if the view is still
// there and still wants that picture).
QCoro::Task<> fetchPreview(QPointer<TranscriptView> view,
                           QFuture<HtmlPreviewSnapshotCache::Picture> future,
                           std::function<void(QImage)> deliver) {
    HtmlPreviewSnapshotCache::Picture picture;
    try {
        // A failed or cancelled snapshot simply means no picture, and the bubble keeps its text
        // summary.
        picture = co_await future;
    } catch (...) {
        picture.reset(); // no picture: the summary stays
    }
    // The view may have been destroyed while waiting, so the QPointer is checked after the await
    // and before deliver.
    if (!view || !picture) {
        co_return;
    }
    // The bytes are decoded as PNG; a null image from bad data is dropped by the deliver callback.
    deliver(QImage::fromData(*picture, "PNG"));
}

} // namespace

TranscriptView::TranscriptView(Olv& olv, QWidget* parent)
    : QListView(parent), olv_(olv), fonts_(TranscriptFonts::from(fontOfSize(14))) {
    setObjectName(QStringLiteral("conversationTranscript"));
    setAccessibleName(QStringLiteral("Conversation"));
    setFrameShape(QFrame::NoFrame);
    // Rows differ in height, so scrolling is by pixel rather than by item.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(24);
    delegate_ = new TranscriptDelegate(this);
    setItemDelegate(delegate_);
    clock_.start();

    // dim_ runs from 0 to 1 forward; when it finishes running backward at 0, the dimmed subject is
    // cleared so dimming stops applying at all.
    dim_.setDuration(motionMs(kDimMs));
    dim_.setStartValue(0.0);
    dim_.setEndValue(1.0);
    connect(&dim_, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&dim_, &QVariantAnimation::finished, this, [this] {
        if (dim_.direction() == QAbstractAnimation::Backward) {
            dimSubject_.reset();
        }
    });
    scale_.setDuration(motionMs(kHoverScaleMs));
    scale_.setStartValue(0.0);
    scale_.setEndValue(1.0);
    connect(&scale_, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));

    // A 16 ms interval gives about 60 repaints a second while fades or spinners run.
    ticker_.setInterval(16);
    connect(&ticker_, &QTimer::timeout, this, &TranscriptView::tick);
    longPress_.setSingleShot(true);
    // Holding 550 ms on a bubble opens its menu at the bubble's centre; the rail and the tail are
    // left out, and longPressFired_ keeps the release from also counting as a click.
    longPress_.setInterval(550);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        const TranscriptItem* item = model_ ? model_->item(pressed_.row) : nullptr;
        if (!item || !item->bubble || pressed_.part == Part::rail) {
            return;
        }
        longPressFired_ = true;
        const QPoint centre = bubbleRect(item->key).center().toPoint();
        emit menuRequested(item->bubble->message, toWindow(centre));
    });
    // actionTriggered fires before the scroll bar's value is updated, so onScrollAction is
    // deferred to the event loop to read the new value.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { QTimer::singleShot(0, this, &TranscriptView::onScrollAction); });
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::setTranscript(TranscriptModel* model) {
    model_ = model;
    setModel(model);
}

// Only mode and preview height change the layout, so only they schedule a relayout; turning off
// focus-on-hover cancels any dimming at once.
void TranscriptView::setPresentation(HtmlBubbleMode mode, double previewHeight, bool focusOnHover) {
    const bool changed = mode != mode_ || previewHeight != previewHeight_;
    mode_ = mode;
    previewHeight_ = previewHeight;
    focusOnHover_ = focusOnHover;
    if (!focusOnHover_ && dimSubject_) {
        dim_.stop();
        dimSubject_.reset();
    }
    if (changed) {
        scheduleDelayedItemsLayout();
    }
    viewport()->update();
}

const BubbleGeometry& TranscriptView::geometryFor(const TranscriptItem& item) const {
    // Entries are keyed by row key and rebuilt when the bubble pointer, viewport width, mode or
    // preview height changes; because bubbleFor keeps the pointer for an unchanged message, a
    // pointer compare is enough.
    CachedGeometry& cached = geometry_[item.key];
    const int width = viewport()->width();
    if (cached.bubble != item.bubble.get() || cached.width != width || cached.mode != mode_ ||
        cached.previewHeight != previewHeight_) {
        cached.bubble = item.bubble.get();
        cached.width = width;
        cached.mode = mode_;
        cached.previewHeight = previewHeight_;
        cached.geometry = item.bubble
                              ? layoutBubble(*item.bubble, fonts_, width, mode_, previewHeight_)
                              : BubbleGeometry{};
    }
    return cached.geometry;
}

QRect TranscriptView::rowRect(const QString& key) const {
    if (!model_) {
        return {};
    }
    const int row = model_->rowOf(key);
    return row < 0 ? QRect() : visualRect(model_->index(row));
}

// Gives the bubble's rect in viewport coordinates, or an empty rect for the tail or a missing row.
QRectF TranscriptView::bubbleRect(const QString& key) const {
    const int row = model_ ? model_->rowOf(key) : -1;
    const TranscriptItem* item = model_ ? model_->item(row) : nullptr;
    if (!item || !item->bubble) {
        return {};
    }
    const QRect rect = visualRect(model_->index(row));
    return geometryFor(*item).bubble.translated(rect.topLeft());
}

TranscriptView::Hit TranscriptView::hitTest(const QPoint& pos) const {
    Hit hit;
    const QModelIndex index = indexAt(pos);
    const TranscriptItem* item = model_ ? model_->item(index.row()) : nullptr;
    if (!item) {
        return hit;
    }
    hit.row = index.row();
    const QRect row = visualRect(index);
    const QPointF p = QPointF(pos - row.topLeft());
    if (item->tail) {
        // The whole tail row is one target, but none while it shows the spinner, so a load cannot
        // be started twice.
        hit.part = item->tail->spinner ? Part::none : Part::tail;
        return hit;
    }
    const BubbleGeometry& g = geometryFor(*item);
    for (int i = 0; i < g.railButtons.size(); ++i) {
        // Rail buttons count only on the row already hovered, since the rail is drawn only there;
        // the test order rail, chips, bubble, labels, time decides which part wins where they
        // overlap.
        if (hover_.row == hit.row && g.railButtons.at(i).contains(p)) {
            hit.part = Part::rail;
            hit.index = i;
            return hit;
        }
    }
    for (int i = 0; i < g.chips.size(); ++i) {
        if (g.chips.at(i).contains(p)) {
            hit.part = Part::chip;
            hit.index = i;
            return hit;
        }
    }
    if (g.bubble.contains(p)) {
        hit.part = Part::bubble;
    } else if (g.subject.contains(p) || g.name.contains(p)) {
        hit.part = Part::subject;
    } else if (g.time.contains(p)) {
        hit.part = Part::time;
    }
    return hit;
}

qreal TranscriptView::distanceFromNewestEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return qreal(bar->maximum() - bar->value());
}

// At the newest end there is no anchor, because settle then sticks to the bottom instead.
std::optional<TranscriptView::Anchor> TranscriptView::captureAnchor() const {
    if (!model_ || distanceFromNewestEnd() <= kNewestEndSlack) {
        return std::nullopt;
    }
    // The laid-out bubble whose visible top is highest; the newest first on ties.
    std::optional<Anchor> best;
    qreal bestVisibleTop = 0;
    const QRect area = viewport()->rect();
    // Scanning bottom-up with a strict comparison keeps the newest row on ties. The anchor stores
    // the row's real top, which may be negative: a row at −40 beats one at 60, since its visible
    // top clamps to 0.
    for (int row = int(model_->items().size()) - 1; row >= 0; --row) {
        const TranscriptItem& item = model_->items().at(row);
        if (!item.bubble) {
            continue;
        }
        const QRect rect = visualRect(model_->index(row));
        if (!rect.isValid() || !rect.intersects(area)) {
            continue;
        }
        const qreal visibleTop = std::max(rect.top(), area.top());
        if (!best || visibleTop < bestVisibleTop) {
            best = Anchor{item.key, qreal(rect.top())};
            bestVisibleTop = visibleTop;
        }
    }
    return best;
}

void TranscriptView::settle(const std::optional<Anchor>& anchor, bool stickToNewest) {
    // Pending layout runs first so rowRect reflects the new row sizes.
    executeDelayedItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    // onScrollAction returns early while adjusting_ is set, during this programmatic scroll.
    adjusting_ = true;
    if (anchor) {
        const QRect rect = rowRect(anchor->key);
        if (rect.isValid()) {
            // The scroll bar moves by as much as the anchor row moved: a top of −40 that became
            // −10 adds 30 to the value, clamped to the bar's range, and shifts under half a pixel
            // are ignored.
            const qreal moved = rect.top() - anchor->top;
            if (std::abs(moved) >= 0.5) {
                const int target = std::clamp(int(std::lround(bar->value() + moved)),
                                              bar->minimum(), bar->maximum());
                if (std::abs(target - bar->value()) >= 1) {
                    bar->setValue(target);
                }
            }
        }
    } else if (stickToNewest) {
        bar->setValue(bar->maximum());
    }
    adjusting_ = false;
}

void TranscriptView::scrollToNewest() {
    executeDelayedItemsLayout();
    adjusting_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    adjusting_ = false;
}

qreal TranscriptView::opacityFor(const TranscriptItem& item) const {
    qreal opacity = 1;
    // A row still in appearedAt_ fades in over kFadeInMs; with motion switched off (zero duration)
    // it shows at full opacity.
    if (const auto at = appearedAt_.constFind(item.key);
        at != appearedAt_.cend() && motionMs(kFadeInMs) > 0) {
        opacity = eased(qreal(clock_.elapsed() - *at) / motionMs(kFadeInMs));
    }
    // Bubbles of other subjects are scaled from 1 down to kDimmedOpacity as dim_ goes from 0 to 1;
    // the tail is never dimmed.
    if (item.bubble && dimSubject_ && item.bubble->subject != *dimSubject_) {
        const qreal amount = dim_.currentValue().toReal();
        opacity *= 1 - (1 - kDimmedOpacity) * amount;
    }
    return opacity;
}

qreal TranscriptView::scaleFor(const QString& key) const {
    if (key != scaledKey_ || motionMs(kHoverScaleMs) == 0) {
        return 1.0;
    }
    // Only the hovered bubble grows, by at most 0.6% once the animation ends, and not at all when
    // motion is off.
    return 1.0 + 0.006 * eased(scale_.currentValue().toReal());
}

std::pair<QImage, qreal> TranscriptView::previewFor(const BubbleData& bubble) const {
    if (mode_ != HtmlBubbleMode::htmlPreview) {
        return {QImage(), 0};
    }
    requestPreview(bubble);
    const Preview& preview = previews_[bubble.uiId];
    if (preview.image.isNull()) {
        return {QImage(), 0};
    }
    // An arrivedAt of −1 marks a picture to show at once; otherwise it fades in over
    // kPreviewFadeMs.
    const qreal shown =
        preview.arrivedAt < 0 || motionMs(kPreviewFadeMs) == 0
            ? 1.0
            : eased(qreal(clock_.elapsed() - preview.arrivedAt) / motionMs(kPreviewFadeMs));
    return {preview.image, shown};
}

void TranscriptView::requestPreview(const BubbleData& bubble) const {
    const QString corners = htmlPreviewCornerCss(bubble.fromMe);
    const QString request = htmlPreviewSnapshotKey(*bubble.message, corners, previewHeight_,
                                                   HtmlPreviewSnapshotCache::kPreviewWidth);
    Preview& preview = previews_[bubble.uiId];
    // The request key depends on the message, the corner CSS, the preview height and width, so the
    // same key means this picture was already asked for and nothing more is done.
    if (preview.requestKey == request) {
        return;
    }
    // A new key clears the old picture, so a picture made for other settings is never shown.
    preview = Preview{request, QImage(), -1};
    HtmlPreviewSnapshotCache& cache = HtmlPreviewSnapshotCache::instance();
    if (!cache.messenger()) {
        if (platform::Engine* engine = engineOf(this)) {
            cache.setMessenger(engine->appMessenger());
        }
    }
    QFuture<HtmlPreviewSnapshotCache::Picture> future =
        cache.snapshot(bubble.message, corners, previewHeight_);
    // Called from the const paint path, so the callback needs a mutable view to store into.
    auto* self = const_cast<TranscriptView*>(this);
    // A future already finished means the cache had the picture, and it is then shown without a
    // fade.
    const bool immediate = future.isFinished();
    const QString id = bubble.uiId;
    platform::spawn(fetchPreview(QPointer(self), future,
                                 [self, id, request, immediate](QImage image) {
                                     Preview& p = self->previews_[id];
                                     // A later request for the same bubble changes the key, so a
                                     // late picture of an earlier request is dropped.
                                     if (p.requestKey != request || image.isNull()) {
                                         return;
                                     }
                                     p.image = std::move(image);
                                     // A kept picture shows at once; a new one fades in.
                                     p.arrivedAt = immediate ? -1 : self->clock_.elapsed();
                                     if (!immediate) {
                                         self->ticker_.start();
                                     }
                                     self->viewport()->update();
                                 }),
                    QStringLiteral("preview picture"));
}

int TranscriptView::previewPictures() const {
    int n = 0;
    for (const Preview& p : previews_) {
        n += p.image.isNull() ? 0 : 1;
    }
    return n;
}

qreal TranscriptView::spinnerAngle() const {
    // 0.36 degrees per millisecond makes one full turn a second.
    return std::fmod(clock_.elapsed() * 0.36, 360.0);
}

// True while any fade-in or preview fade is within its duration, or a tail spinner is showing; the
// ticker keeps running only while this holds.
bool TranscriptView::animating() const {
    const qint64 now = clock_.elapsed();
    for (qint64 at : appearedAt_) {
        if (now - at < kFadeInMs) {
            return true;
        }
    }
    for (const Preview& p : previews_) {
        if (p.arrivedAt >= 0 && now - p.arrivedAt < kPreviewFadeMs) {
            return true;
        }
    }
    if (model_) {
        for (const TranscriptItem& item : model_->items()) {
            if (item.tail && item.tail->spinner) {
                return true;
            }
        }
    }
    return false;
}

void TranscriptView::tick() {
    const qint64 now = clock_.elapsed();
    for (auto it = appearedAt_.begin(); it != appearedAt_.end();) {
        // Finished fade-ins are dropped, after which opacityFor finds no entry and uses full
        // opacity.
        it = now - *it >= kFadeInMs ? appearedAt_.erase(it) : std::next(it);
    }
    viewport()->update();
    if (!animating()) {
        ticker_.stop();
    }
}

void TranscriptView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    if (!model_) {
        return;
    }
    for (int row = start; row <= end; ++row) {
        const TranscriptItem* item = model_->item(row);
        // Only bubble rows fade in; a row that setItems moved comes back through a removal and
        // insertion and fades in again.
        if (item && item->bubble) {
            appearedAt_.insert(item->key, clock_.elapsed());
        }
    }
    ticker_.start();
}

void TranscriptView::setHover(const Hit& hit) {
    const bool changed =
        hit.row != hover_.row || hit.part != hover_.part || hit.index != hover_.index;
    const int oldRow = hover_.row;
    hover_ = hit;
    const TranscriptItem* item = model_ ? model_->item(hit.row) : nullptr;
    // Bubble growth under the pointer.
    const QString scaled = item && item->bubble && hit.part == Part::bubble ? item->key : QString();
    if (scaled != scaledKey_) {
        scaledKey_ = scaled;
        scale_.stop();
        if (!scaled.isEmpty()) {
            scale_.start();
        }
    }
    // Subject focus: the bubble, its subject or its time.
    std::optional<QString> subject;
    if (item && item->bubble &&
        (hit.part == Part::bubble || hit.part == Part::subject || hit.part == Part::time ||
         hit.part == Part::chip || hit.part == Part::rail)) {
        subject = item->bubble->subject;
    }
    if (subject != hoveredSubject_) {
        hoveredSubject_ = subject;
        emit hoveredSubjectChanged(subject.value_or(QString()));
        if (focusOnHover_) {
            if (subject) {
                const bool wasDimming = dimSubject_.has_value();
                dimSubject_ = subject;
                dim_.setDirection(QAbstractAnimation::Forward);
                // When dimming is already running, only the direction is flipped, so it carries on
                // from its current value instead of jumping back to 0.
                if (!wasDimming || dim_.state() != QAbstractAnimation::Running) {
                    if (dim_.currentValue().toReal() < 1.0 || !wasDimming) {
                        dim_.start();
                    }
                }
            } else if (dimSubject_) {
                dim_.setDirection(QAbstractAnimation::Backward);
                dim_.start();
            }
        }
    }
    if (changed) {
        // Name, subject and time are not clickable and keep the arrow; other parts show the
        // pointing hand.
        setCursor(hit.part == Part::none || hit.part == Part::subject || hit.part == Part::time
                      ? Qt::ArrowCursor
                      : Qt::PointingHandCursor);
        viewport()->update();
        Q_UNUSED(oldRow);
    }
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Moving more than 6 px while pressed cancels the long press.
    if (longPress_.isActive() && (pos - pressPos_).manhattanLength() > 6) {
        longPress_.stop();
    }
    setHover(hitTest(pos));
    QListView::mouseMoveEvent(event);
}

void TranscriptView::leaveEvent(QEvent* event) {
    setHover(Hit{});
    QListView::leaveEvent(event);
}

void TranscriptView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    pressed_ = hitTest(pos);
    pressPos_ = pos;
    longPressFired_ = false;
    if (event->button() == Qt::LeftButton && pressed_.part != Part::none) {
        longPress_.start();
    }
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) {
        setCurrentIndex(index);
    }
    setFocus(Qt::MouseFocusReason);
    // The press is not passed to QListView, so it does no selection or drag of its own.
    event->accept();
}

void TranscriptView::mouseReleaseEvent(QMouseEvent* event) {
    longPress_.stop();
    const QPoint pos = event->position().toPoint();
    const Hit hit = hitTest(pos);
    // A click counts only when the release hits the same row, part and index as the press and no
    // long press fired.
    if (event->button() == Qt::LeftButton && !longPressFired_ && hit.row == pressed_.row &&
        hit.part == pressed_.part && hit.index == pressed_.index) {
        activate(hit, pos, false);
    }
    pressed_ = Hit{};
    event->accept();
}

// Swallowed so QListView does not run its own activation on double click.
void TranscriptView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TranscriptView::contextMenuEvent(QContextMenuEvent* event) {
    // The event position is in view coordinates; hitTest works in viewport coordinates.
    QPoint pos = viewport()->mapFrom(this, event->pos());
    Hit hit = hitTest(pos);
    // A keyboard-invoked menu uses the current row's bubble centre instead of the pointer.
    if (event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid()) {
        const TranscriptItem* item = model_->item(currentIndex().row());
        if (item && item->bubble) {
            pos = bubbleRect(item->key).center().toPoint();
            hit = Hit{currentIndex().row(), Part::bubble, -1};
        }
    }
    activate(hit, pos, true);
    event->accept();
}

// Tail: primary loads older. Chip: both primary and secondary are passed on. Rail: primary only.
// Bubble: secondary opens the menu, primary opens the message with the bubble's rect in window
// coordinates.
void TranscriptView::activate(const Hit& hit, QPoint pos, bool secondary) {
    const TranscriptItem* item = model_ ? model_->item(hit.row) : nullptr;
    if (!item) {
        return;
    }
    if (item->tail) {
        if (hit.part == Part::tail && !secondary) {
            emit loadOlderRequested();
        }
        return;
    }
    const BubbleData& bubble = *item->bubble;
    switch (hit.part) {
    case Part::chip:
        if (hit.index >= 0 && hit.index < bubble.attachments.size()) {
            emit attachmentRequested(bubble.message, bubble.attachments.at(hit.index), secondary,
                                     toWindow(pos));
        }
        return;
    case Part::rail:
        if (!secondary) {
            emit railActionRequested(bubble.message, hit.index);
        }
        return;
    case Part::bubble:
        if (secondary) {
            emit menuRequested(bubble.message, toWindow(pos));
        } else {
            const QRect rect = bubbleRect(item->key).toAlignedRect();
            emit openRequested(bubble.message,
                               QRect(viewport()->mapTo(window(), rect.topLeft()), rect.size()));
        }
        return;
    default:
        return;
    }
}

void TranscriptView::keyPressEvent(QKeyEvent* event) {
    const TranscriptItem* item = model_ ? model_->item(currentIndex().row()) : nullptr;
    // Return, Enter and Space act on the current row; a spinning tail ignores them, and other keys
    // go to QListView for navigation.
    if (item && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                 event->key() == Qt::Key_Space)) {
        if (item->tail) {
            if (!item->tail->spinner) {
                emit loadOlderRequested();
            }
        } else {
            const QRect rect = bubbleRect(item->key).toAlignedRect();
            emit openRequested(item->bubble->message,
                               QRect(viewport()->mapTo(window(), rect.topLeft()), rect.size()));
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

bool TranscriptView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit hit = hitTest(help->pos());
        const TranscriptItem* item = model_ ? model_->item(hit.row) : nullptr;
        if (item && item->bubble && hit.part == Part::time) {
            QToolTip::showText(help->globalPos(), fullTime(item->bubble->date), viewport());
        } else if (item && item->bubble && hit.part == Part::rail) {
            // Same order as the rail icons the delegate draws.
            static const char* const names[] = {"Reply", "Reply all", "Forward"};
            QToolTip::showText(help->globalPos(), QString::fromLatin1(names[hit.index]),
                               viewport());
        } else if (item && item->bubble && hit.part == Part::chip) {
            QToolTip::showText(help->globalPos(),
                               attachmentFileName(item->bubble->attachments.at(hit.index).fileName),
                               viewport());
        } else {
            QToolTip::hideText();
        }
        // The tooltip event is consumed either way, so QListView shows none of its own.
        return true;
    }
    return QListView::viewportEvent(event);
}

void TranscriptView::resizeEvent(QResizeEvent* event) {
    // Keep the bubble under the top edge (or the newest end) in place through the relayout.
    const std::optional<Anchor> anchor = captureAnchor();
    const bool atNewest = distanceFromNewestEnd() <= kNewestEndSlack;
    QListView::resizeEvent(event);
    settle(anchor, atNewest);
}

void TranscriptView::onScrollAction() {
    if (adjusting_) {
        return;
    }
    const int value = verticalScrollBar()->value();
    // The top kOldestEndZone pixels count as the oldest end; the latch emits once on entering and
    // is reset only by scrolling out of that zone.
    if (value - verticalScrollBar()->minimum() <= kOldestEndZone) {
        if (!latch_) {
            latch_ = true;
            emit oldestEndReached();
        }
    } else {
        latch_ = false;
    }
}

QPoint TranscriptView::toWindow(const QPoint& viewportPos) const {
    // Signals carry window coordinates so receivers can place popups relative to the top-level
    // window.
    return viewport()->mapTo(window(), viewportPos);
}

} // namespace wrenlow::app
