#pragma once

#include <QElapsedTimer>
#include <QListView>
#include <QPoint>
#include <QTimer>
#include <QVariantAnimation>
#include <optional>

namespace wrenlow::app {

class RowStates;
class ThreadListModel;

// The scrolling list of conversation rows. It turns pointer, touch, touchpad and keyboard
// input into the list's gestures and leaves what they do to its owner:
//   click (with its modifiers) and Enter; Ctrl-click, Space and a long press toggle;
//   secondary click and the Menu key ask for the context menu;
//   a horizontal swipe (touchpad scrolling sideways, or a finger) slides the row over the
//   archive or delete background and commits past a threshold;
//   pulling down at the top (finger or touchpad) asks for a refresh;
//   scrolling or pushing past the end reports how near the end the list is.
// Rows that are fading out of the list take no input.
class ThreadListView : public QListView {
    Q_OBJECT
    Q_PROPERTY(bool keyboardCursor READ keyboardCursor)

public:
    static constexpr int longPressMs = 500;
    static constexpr int pullThreshold = 64;
    static constexpr int swipeSettleMs = 180;

    ThreadListView(ThreadListModel& model, RowStates& states, QWidget* parent = nullptr);

    // Whether the current row was reached with the keyboard (its focus ring shows).
    bool keyboardCursor() const { return keyboardCursor_; }
    // How far the content has been pulled down past the top (0 when not pulling).
    qreal pullDistance() const { return pull_; }
    // The refresh indicator at the top while a pulled refresh runs.
    void setPullRefreshing(bool refreshing);
    // Distance in pixels from the bottom of the viewport to the end of the list.
    int distanceToEnd() const;
    // The swipe threshold in pixels for the current width.
    qreal swipeThreshold() const;
    // Puts a slid row back in place (its store call is done).
    void clearSwipe(const QString& threadId);

    // Lays the rows out now (instead of on the next turn of the event loop).
    void layoutNow() { executeDelayedItemsLayout(); }
    // All rows one height (the view need not measure each), or measured one by one.
    void setRowsOneHeight(bool oneHeight) {
        if (uniformItemSizes() != oneHeight) {
            setUniformItemSizes(oneHeight);
            scheduleDelayedItemsLayout();
        }
    }

Q_SIGNALS:
    void rowClicked(int row, Qt::KeyboardModifiers modifiers);
    void rowToggled(int row);   // long press, Space
    void rowActivated(int row); // Enter
    void contextMenuRequested(int row, QPoint globalPos);
    void swipeCommitted(int row, bool archive);
    void pullRefreshRequested();
    void scrolled(); // a scroll update or an overscroll at either end
    void overscrolledEnd();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The thread row at a viewport point that takes input, or -1.
    int inputRowAt(const QPoint& pos) const;
    void startPress(int row, const QPoint& pos);
    bool canSwipe(int row) const;
    void beginSwipe(int row);
    void moveSwipe(qreal offset);
    void finishSwipe();
    void settleNow();  // ends a running settle animation at its end
    void endGesture(); // the swipe gesture is over (a committed row stays slid out)
    void setPull(qreal pull);
    void finishPull();
    bool touchEvent(QEvent* event);

    ThreadListModel& model_;
    RowStates& states_;
    bool keyboardCursor_ = false;

    // Pointer and finger presses.
    int pressRow_ = -1;
    QPoint pressPos_;
    bool pressConsumed_ = false;
    QTimer longPress_;

    // Fingers.
    enum class TouchMode { none, undecided, swipe, scroll };
    TouchMode touch_ = TouchMode::none;
    int touchScrollStart_ = 0;

    // Swipe.
    QString swipeId_;
    qreal swipeOffset_ = 0;
    bool swipeCommitted_ = false;
    QTimer swipeIdle_; // a touchpad without scroll phases: the gesture ends when events stop
    QVariantAnimation swipeSettle_;

    // Pull to refresh.
    qreal pull_ = 0;
    bool pullRefreshing_ = false;
    QVariantAnimation pullSpin_;
    qreal spinAngle_ = 0;
};

} // namespace wrenlow::app
