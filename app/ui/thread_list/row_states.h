#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

namespace wrenlow::app {

// What the rows show beyond their thread, keyed by thread id: the multi-selection, the open
// thread, a swipe in progress, rows fading out of the unread-only view, and the 120 ms
// opacity change of a row that was read or selected. Owns the frame timer that repaints
// animating rows; `frame` asks the view to repaint (and to lay out collapsing rows again).
class RowStates : public QObject {
    Q_OBJECT

public:
    static constexpr qreal readOpacity = 0.62;
    static constexpr int opacityMs = 120;
    static constexpr int retireFadeMs = 220;
    static constexpr int retireCollapseMs = 280;

    explicit RowStates(QObject* parent = nullptr);

    // --- selection
    const QSet<QString>& multiSelection() const { return multi_; }
    bool isMultiSelected(const QString& id) const { return multi_.contains(id); }
    void setMultiSelection(QSet<QString> ids);
    void toggle(const QString& id);
    void setOpenThread(std::optional<QString> id) { open_ = std::move(id); }
    const std::optional<QString>& openThread() const { return open_; }
    // Highlighted: the open thread or one of the multi-selection.
    bool isSelected(const QString& id) const;

    // --- swipes: how far a row is slid (> 0 towards the end: archive; < 0 towards the start:
    // delete). A committed row stays slid out until its store call is done.
    void setSwipeOffset(const QString& id, qreal offset);
    void clearSwipe(const QString& id) { swipes_.remove(id); }
    qreal swipeOffset(const QString& id) const { return swipes_.value(id, 0); }

    // --- retiring rows (a read thread leaving the unread-only view)
    // Starts the fade and the collapse of the rows in `ids`; rows no longer named stop.
    void setRetiring(const QSet<QString>& ids);
    bool isRetiring(const QString& id) const { return retiring_.contains(id); }
    qreal retireFade(const QString& id) const;     // 1 → 0 over 220 ms
    qreal retireCollapse(const QString& id) const; // 1 → 0 over 280 ms
    bool anyRetiring() const { return !retiring_.isEmpty(); }

    // --- the opacity of a painted row, easing towards `target` when it changed.
    qreal opacityFor(const QString& id, qreal target);

    // --- account colours, by account id (refreshed by the list on every update)
    void setAccountColors(QHash<QString, QColor> colors) { accountColors_ = std::move(colors); }
    std::optional<QColor> accountColor(const QString& accountId) const;

    bool animating() const;

Q_SIGNALS:
    // A frame of an animation passed: repaint; `layout` when row heights changed.
    void frame(bool layout);

private:
    struct Fade {
        qreal from = 1;
        qreal to = 1;
        qint64 start = 0;
    };
    qint64 now() const { return clock_.elapsed(); }
    void ensureTicking();
    void tick();

    QSet<QString> multi_;
    std::optional<QString> open_;
    QHash<QString, qreal> swipes_;
    QHash<QString, qint64> retiring_; // id -> start
    QHash<QString, Fade> opacity_;
    QHash<QString, QColor> accountColors_;
    QElapsedTimer clock_;
    QTimer ticker_;
};

} // namespace wrenlow::app
