/*
 * Turns mouse, touch, touchpad and keyboard input on the conversation list into row signals, swipe
 * offsets and a pull-to-refresh indicator. Each press goes through startPress, which records the
 * row and position and arms the long-press timer; the release, the end of the touch or the timer
 * then decides between a click and a toggle, and pressConsumed_ keeps one press from producing
 * both. A swipe keeps its thread id in swipeId_ and writes its offset into the shared RowStates,
 * which the row delegate reads when it paints. finishSwipe either slides the row off and emits
 * swipeCommitted or slides it back, and endGesture resets the swipe fields. The pull distance
 * lives in pull_ and paintEvent draws it over the rows.
 */
#include "app/ui/thread_list/thread_list_view.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/thread_list/row_states.h"
#include "app/ui/thread_list/thread_list_model.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTouchEvent>
#include <QWheelEvent>

namespace wrenlow::app {

ThreadListView::ThreadListView(ThreadListModel& model, RowStates& states, QWidget* parent)
    : QListView(parent), model_(model), states_(states) {
    setObjectName(QStringLiteral("threadListView"));
    setAccessibleName(QStringLiteral("Conversations"));
    setModel(&model);
    // Every row gets one height unless a row is collapsing; setRowsOneHeight switches this off so
    // the delegate's shrinking sizeHint is measured.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selection model holds only the current index; which rows are selected is kept in
    // RowStates and read by the delegate.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Mouse tracking and hover give the delegate State_MouseOver for the hover fill.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_Hover);
    // Without this the viewport would not receive the TouchBegin to TouchCancel events that
    // viewportEvent routes to touchEvent.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // With per-pixel scrolling the single step is in pixels.
    verticalScrollBar()->setSingleStep(24);

    longPress_.setSingleShot(true);
    longPress_.setInterval(longPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        // The long press toggles only while the press is on a row, not already used by a drag or
        // release, and not decided as a finger swipe or scroll; marking it consumed keeps the
        // release from also clicking.
        if (pressRow_ >= 0 && !pressConsumed_ && touch_ != TouchMode::swipe &&
            touch_ != TouchMode::scroll) {
            pressConsumed_ = true;
            Q_EMIT rowToggled(pressRow_);
        }
    });

    // For wheel events without scroll phases no ScrollEnd arrives, so the swipe ends when no event
    // has come for swipeSettleMs; each event restarts the timer.
    swipeIdle_.setSingleShot(true);
    swipeIdle_.setInterval(swipeSettleMs);
    connect(&swipeIdle_, &QTimer::timeout, this, &ThreadListView::finishSwipe);
    swipeSettle_.setEasingCurve(QEasingCurve::OutCubic);
    // The settle animation goes through moveSwipe so each frame also updates RowStates and
    // repaints.
    connect(&swipeSettle_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { moveSwipe(value.toReal()); });
    connect(&swipeSettle_, &QVariantAnimation::finished, this, &ThreadListView::endGesture);

    // One turn every 900 ms, looping until setPullRefreshing stops it.
    pullSpin_.setStartValue(0.0);
    pullSpin_.setEndValue(360.0);
    pullSpin_.setDuration(900);
    pullSpin_.setLoopCount(-1);
    connect(&pullSpin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        spinAngle_ = value.toReal();
        // Only the top strip is repainted: while refreshing the disc sits at y 10 with side 28,
        // well inside pullThreshold.
        viewport()->update(QRect(0, 0, viewport()->width(), pullThreshold));
    });

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadListView::scrolled);
}

// In pixels because of per-pixel scrolling; with maximum 5000 and value 4800 this gives 200.
int ThreadListView::distanceToEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() - bar->value();
}

// 35 % of the width, capped at 120: a 300 px viewport gives 105, a 400 px one gives 120.
qreal ThreadListView::swipeThreshold() const {
    return std::min<qreal>(120.0, viewport()->width() * 0.35);
}

// Returns -1 for empty space, for the footer row (row equal to threadCount) and for rows whose
// thread is retiring.
int ThreadListView::inputRowAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.row() >= model_.threadCount()) {
        return -1;
    }
    if (states_.isRetiring(model_.idAt(index.row()))) {
        return -1;
    }
    return index.row();
}

// Down, PageDown or End that would land on the footer stops on the last thread row instead, or on
// no row when the list is empty.
QModelIndex ThreadListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    QModelIndex next = QListView::moveCursor(action, modifiers);
    if (next.isValid() && next.row() >= model_.threadCount()) {
        // The footer is not a row one can stand on.
        next = model_.threadCount() > 0 ? model_.index(model_.threadCount() - 1) : QModelIndex();
    }
    return next;
}

// The position is kept even off a row, because touch updates measure finger travel from pressPos_;
// only a real row arms the long-press timer.
void ThreadListView::startPress(int row, const QPoint& pos) {
    pressRow_ = row;
    pressPos_ = pos;
    pressConsumed_ = false;
    if (row >= 0) {
        longPress_.start();
    }
}

// The base press handler is never called, so the current index changes only through the NoUpdate
// call below and the selection model's selection is left alone.
void ThreadListView::mousePressEvent(QMouseEvent* event) {
    keyboardCursor_ = false;
    setFocus(Qt::MouseFocusReason);
    const int row = inputRowAt(event->position().toPoint());
    // Other buttons clear pressRow_ so their release cannot click; the secondary button's menu
    // comes through contextMenuEvent.
    if (event->button() != Qt::LeftButton) {
        pressRow_ = -1;
        event->accept();
        return;
    }
    if (row >= 0) {
        selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::NoUpdate);
    }
    startPress(row, event->position().toPoint());
    event->accept();
}

// Moving past the drag distance turns the press into a drag: no long press and no click.
void ThreadListView::mouseMoveEvent(QMouseEvent* event) {
    if (pressRow_ >= 0 && (event->position().toPoint() - pressPos_).manhattanLength() >
                              QApplication::startDragDistance()) {
        longPress_.stop();
        pressConsumed_ = true; // a drag is no click
    }
    // The base handler runs only with no button held, which keeps hover tracking without the base
    // view's drag behaviour.
    if (event->buttons() == Qt::NoButton) {
        QListView::mouseMoveEvent(event);
    }
    event->accept();
}

void ThreadListView::mouseReleaseEvent(QMouseEvent* event) {
    longPress_.stop();
    // A click needs the release over the same row that was pressed; pressRow_ is cleared before
    // the signal so a handler sees no pending press.
    if (event->button() == Qt::LeftButton && pressRow_ >= 0 && !pressConsumed_) {
        const int row = inputRowAt(event->position().toPoint());
        if (row == pressRow_) {
            const int clicked = pressRow_;
            pressRow_ = -1;
            Q_EMIT rowClicked(clicked, event->modifiers());
            event->accept();
            return;
        }
    }
    pressRow_ = -1;
    event->accept();
}

void ThreadListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is one more click, nothing else.
    mousePressEvent(event);
}

// onRow excludes the footer and retiring rows; Enter and Space are swallowed even when no row
// qualifies.
void ThreadListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const bool onRow = current.isValid() && current.row() < model_.threadCount() &&
                       !states_.isRetiring(model_.idAt(current.row()));
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onRow) {
            Q_EMIT rowActivated(current.row());
        }
        event->accept();
        return;
    case Qt::Key_Space:
        if (onRow) {
            Q_EMIT rowToggled(current.row());
        }
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Marks keyboard navigation so the delegate draws the focus ring through the
        // keyboardCursor property.
        keyboardCursor_ = true;
        if (!current.isValid() && model_.threadCount() > 0) {
            // The first arrow press lands on the first row.
            setCurrentIndex(model_.index(0));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void ThreadListView::contextMenuEvent(QContextMenuEvent* event) {
    // The Menu key opens the menu for the current row, anchored 40 px into it at its vertical
    // centre.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.row() < model_.threadCount()) {
            const QRect rect = visualRect(current);
            Q_EMIT contextMenuRequested(current.row(), viewport()->mapToGlobal(QPoint(
                                                           rect.left() + 40, rect.center().y())));
        }
        event->accept();
        return;
    }
    // A pointer request makes the row under the pointer current first, so the menu's row and the
    // current row agree.
    const int row = inputRowAt(viewport()->mapFromGlobal(event->globalPos()));
    if (row >= 0) {
        selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::NoUpdate);
        Q_EMIT contextMenuRequested(row, event->globalPos());
    }
    event->accept();
}

void ThreadListView::focusInEvent(QFocusEvent* event) {
    // A keyboard focus reason shows the focus ring; any other reason hides it.
    keyboardCursor_ = isKeyboardFocusReason(event->reason());
    QListView::focusInEvent(event);
}

// ---- swipe

bool ThreadListView::canSwipe(int row) const {
    // Not a row that is already slid out, waiting for its store call.
    return row >= 0 && states_.swipeOffset(model_.idAt(row)) == 0;
}

// A running settle is ended first, so only one row slides at a time; the press is consumed so the
// swipe neither clicks nor toggles.
void ThreadListView::beginSwipe(int row) {
    settleNow();
    swipeId_ = model_.idAt(row);
    swipeOffset_ = 0;
    swipeCommitted_ = false;
    longPress_.stop();
    pressConsumed_ = true;
}

// Ignored when no swipe is active, which also covers settle frames arriving after clearSwipe.
void ThreadListView::moveSwipe(qreal offset) {
    if (swipeId_.isEmpty()) {
        return;
    }
    swipeOffset_ = offset;
    states_.setSwipeOffset(swipeId_, offset);
    viewport()->update();
}

// Jumps a running settle to its end value and ends that gesture, for example when a new swipe
// starts while the previous row is still sliding out.
void ThreadListView::settleNow() {
    if (swipeSettle_.state() == QAbstractAnimation::Running) {
        const qreal end = swipeSettle_.endValue().toReal();
        swipeSettle_.stop();
        moveSwipe(end);
        endGesture();
    }
}

void ThreadListView::endGesture() {
    // A committed row stays slid out (the list clears it once the store is done); any other
    // is back in place.
    if (!swipeId_.isEmpty() && !swipeCommitted_) {
        states_.clearSwipe(swipeId_);
    }
    swipeId_.clear();
    swipeOffset_ = 0;
    swipeCommitted_ = false;
    viewport()->update();
}

// The row is looked up again by id because rows can move during the gesture; a thread that left
// the list settles back. With width 300 and threshold 105, an offset of 110 slides out to 300 and
// emits archive; an offset of -50 slides back to 0.
void ThreadListView::finishSwipe() {
    swipeIdle_.stop();
    // A committed swipe ignores later calls, such as the idle timer firing after ScrollEnd, so
    // swipeCommitted is emitted once.
    if (swipeId_.isEmpty() || swipeCommitted_) {
        return;
    }
    const int row = model_.rowOfThread(swipeId_);
    const qreal width = viewport()->width();
    swipeSettle_.stop();
    if (row >= 0 && std::abs(swipeOffset_) >= swipeThreshold()) {
        swipeCommitted_ = true;
        const bool archive = swipeOffset_ > 0;
        swipeSettle_.setDuration(motionMs(160));
        swipeSettle_.setStartValue(swipeOffset_);
        swipeSettle_.setEndValue(archive ? width : -width);
        swipeSettle_.start();
        Q_EMIT swipeCommitted(row, archive);
        return;
    }
    swipeSettle_.setDuration(motionMs(180));
    swipeSettle_.setStartValue(swipeOffset_);
    swipeSettle_.setEndValue(0.0);
    swipeSettle_.start();
}

// Clears the view's own swipe fields only when this id is the active swipe, but always removes its
// offset from RowStates.
void ThreadListView::clearSwipe(const QString& threadId) {
    if (threadId == swipeId_) {
        swipeSettle_.stop();
        swipeIdle_.stop();
        swipeId_.clear();
        swipeOffset_ = 0;
        swipeCommitted_ = false;
    }
    states_.clearSwipe(threadId);
    viewport()->update();
}

// ---- pull to refresh

void ThreadListView::setPull(qreal pull) {
    // The repaint strip is pullThreshold + 8 tall: the disc's bottom edge sits at most at
    // min(pull, 64) - 4.
    pull_ = std::max<qreal>(0, pull);
    viewport()->update(QRect(0, 0, viewport()->width(), pullThreshold + 8));
}

void ThreadListView::finishPull() {
    // The refresh is asked for only when the pull reached 64 px; the indicator is reset either
    // way.
    const bool fire = pull_ >= pullThreshold;
    setPull(0);
    if (fire) {
        Q_EMIT pullRefreshRequested();
    }
}

void ThreadListView::setPullRefreshing(bool refreshing) {
    if (pullRefreshing_ == refreshing) {
        return;
    }
    pullRefreshing_ = refreshing;
    // With motion disabled the spinner stays still and the disc is drawn at full progress without
    // turning.
    if (refreshing && motionEnabled()) {
        pullSpin_.start();
    } else {
        pullSpin_.stop();
    }
    viewport()->update(QRect(0, 0, viewport()->width(), pullThreshold + 8));
}

void ThreadListView::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Pixel deltas (touchpads) are used as they are; a wheel notch of 120 eighths of a degree
    // becomes 120 / 8 * 2 = 30 px.
    const QPointF delta = !pixels.isNull() ? QPointF(pixels) : QPointF(angle) / 8.0 * 2.0;
    // Phased events come from touchpads that report begin, update and end of a gesture.
    const bool phased = event->phase() != Qt::NoScrollPhase;
    const bool horizontal = std::abs(delta.x()) > std::abs(delta.y());

    // Sideways scrolling over a row slides it (a swipe), one gesture at a time.
    if (!swipeId_.isEmpty() && !swipeCommitted_ &&
        swipeSettle_.state() != QAbstractAnimation::Running) {
        if (event->phase() == Qt::ScrollEnd || event->phase() == Qt::ScrollMomentum) {
            finishSwipe();
        } else {
            moveSwipe(swipeOffset_ + delta.x());
            if (!phased) {
                swipeIdle_.start();
            }
        }
        event->accept();
        return;
    }
    // A mostly sideways event starts a swipe on a swipeable row; it is accepted even when no swipe
    // starts, so sideways input never scrolls the list.
    if (horizontal && event->phase() != Qt::ScrollEnd && event->phase() != Qt::ScrollMomentum) {
        const int row = inputRowAt(event->position().toPoint());
        if (canSwipe(row)) {
            beginSwipe(row);
            moveSwipe(delta.x());
            if (!phased) {
                swipeIdle_.start();
            }
        }
        event->accept();
        return;
    }

    // A touchpad pulling down at the top: pull to refresh.
    QScrollBar* bar = verticalScrollBar();
    // Pulling works only for phased pixel deltas at the top; once started, the pull follows both
    // directions until ScrollEnd or momentum finishes it.
    if (phased && !pixels.isNull()) {
        if (event->phase() == Qt::ScrollEnd || event->phase() == Qt::ScrollMomentum) {
            if (pull_ > 0) {
                finishPull();
                event->accept();
                return;
            }
        } else if (bar->value() == bar->minimum() && (pull_ > 0 || delta.y() > 0)) {
            setPull(pull_ + delta.y());
            event->accept();
            return;
        }
    }
    // At the bottom, every further downward event emits overscrolledEnd, and the list still gets
    // the event.
    if (bar->value() == bar->maximum() && delta.y() < 0) {
        Q_EMIT overscrolledEnd();
    }
    QListView::wheelEvent(event);
}

// ---- fingers

bool ThreadListView::touchEvent(QEvent* event) {
    // Only the first touch point is followed.
    auto* touch = static_cast<QTouchEvent*>(event);
    if (touch->points().isEmpty()) {
        return false;
    }
    const QPointF pos = touch->points().first().position();
    switch (event->type()) {
    case QEvent::TouchBegin: {
        keyboardCursor_ = false;
        touch_ = TouchMode::undecided;
        // The scroll value at the start is the base for moving the list with the finger.
        touchScrollStart_ = verticalScrollBar()->value();
        startPress(inputRowAt(pos.toPoint()), pos.toPoint());
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate: {
        const QPointF moved = pos - QPointF(pressPos_);
        // The mode is decided once, after the finger moves past the drag distance: mostly sideways
        // on a swipeable row becomes a swipe, anything else a scroll, until the touch ends.
        if (touch_ == TouchMode::undecided &&
            moved.manhattanLength() > QApplication::startDragDistance()) {
            longPress_.stop();
            pressConsumed_ = true;
            if (std::abs(moved.x()) > std::abs(moved.y()) && canSwipe(pressRow_)) {
                touch_ = TouchMode::swipe;
                beginSwipe(pressRow_);
            } else {
                touch_ = TouchMode::scroll;
            }
        }
        if (touch_ == TouchMode::swipe) {
            moveSwipe(moved.x());
        } else if (touch_ == TouchMode::scroll) {
            // A finger moving down by d lowers the scroll value by d; the pull equals the finger
            // travel only when the touch began at value 0, and setPull turns upward travel into 0.
            const int target = touchScrollStart_ - int(moved.y());
            verticalScrollBar()->setValue(target);
            setPull(touchScrollStart_ == 0 ? moved.y() : 0);
            if (target > verticalScrollBar()->maximum()) {
                Q_EMIT overscrolledEnd();
            }
        }
        event->accept();
        return true;
    }
    case QEvent::TouchEnd: {
        longPress_.stop();
        if (touch_ == TouchMode::swipe) {
            finishSwipe();
        } else if (touch_ == TouchMode::scroll) {
            finishPull();
        } else if (pressRow_ >= 0 && !pressConsumed_) {
            const int row = pressRow_;
            if (row < model_.threadCount()) {
                selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::NoUpdate);
            }
            Q_EMIT rowClicked(row, touch->modifiers());
        }
        touch_ = TouchMode::none;
        pressRow_ = -1;
        event->accept();
        return true;
    }
    // A cancelled swipe still goes through finishSwipe and can commit past the threshold; a
    // cancelled pull is dropped without a refresh.
    case QEvent::TouchCancel:
        longPress_.stop();
        if (touch_ == TouchMode::swipe) {
            finishSwipe();
        }
        setPull(0);
        touch_ = TouchMode::none;
        pressRow_ = -1;
        event->accept();
        return true;
    default:
        return false;
    }
}

// Touch events that touchEvent does not handle, such as ones without points, fall through to the
// base view.
bool ThreadListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (touchEvent(event)) {
            return true;
        }
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

// The indicator is drawn after the rows, over them. A pull of 40 gives progress 0.625 and a disc
// top of 40 - 28 - 4 = 8; from 64 on the disc stops at 32 and turns accent.
void ThreadListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (pull_ <= 0 && !pullRefreshing_) {
        return;
    }
    const Olv& olv = olvOf(this);
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const qreal progress = pullRefreshing_ ? 1.0 : std::min<qreal>(1.0, pull_ / pullThreshold);
    const qreal side = 28;
    const QRectF disc(viewport()->width() / 2.0 - side / 2,
                      pullRefreshing_ ? 10 : std::min<qreal>(pull_, pullThreshold) - side - 4, side,
                      side);
    // Opacity rises from 0.35 to 1 with progress; while refreshing it is full.
    p.setOpacity(0.35 + 0.65 * progress);
    paintSurface(p, disc, side / 2, olv.cardHi(), olv.shadowCard(), olv.hairline());
    p.translate(disc.center());
    // While pulling the arrow turns with progress, up to 270 degrees; while refreshing it follows
    // the looping spin angle.
    p.rotate(pullRefreshing_ ? spinAngle_ : progress * 270);
    p.translate(-disc.center());
    paintIcon(p, IconKind::refresh, disc.adjusted(6, 6, -6, -6),
              progress >= 1 ? olv.accent() : olv.textSecondary());
}

} // namespace wrenlow::app
