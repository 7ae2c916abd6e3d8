#pragma once

#include <QColor>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class QAbstractItemView;

namespace wrenlow::app {

class EmailThread;
class Olv;
class RowStates;
class ThreadListModel;

// Paints a conversation row: avatar with the unread dot, sender line with the attachment and
// flag marks and the time, the account dot with the subject and its subjects chip, the
// preview; read rows at 62 % opacity, the highlight of selected rows, the swipe backgrounds
// and the fade of a retiring row. The footer row, as tall as a row, paints nothing (its widget
// covers it). Rows are all one height, so the view lays out 20,000 of them without measuring
// each; only a collapsing row is shorter.
class ThreadRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 78;
    static constexpr int avatarSize = 32;
    static constexpr qreal cardInsetX = 6;
    static constexpr qreal cardInsetY = 1;
    static constexpr qreal cardRadius = 10;
    static constexpr int padding = 14;
    static constexpr QRgb flagOrange = 0xFFF2780C;
    static constexpr QRgb deleteRed = 0xFFD92D20;

    ThreadRowDelegate(const ThreadListModel& model, RowStates& states, QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The colour of a row's account dots: the account's colour, else the theme's accent.
    QColor accountColorOf(const EmailThread& thread, const Olv& olv) const;

private:
    void paintRow(QPainter& p, const QRectF& card, const EmailThread& thread, const Olv& olv,
                  bool unread) const;
    void paintSwipeBackground(QPainter& p, const QRectF& card, qreal offset, const Olv& olv) const;

    const ThreadListModel& model_;
    RowStates& states_;
    QPointer<QAbstractItemView> view_;
};

} // namespace wrenlow::app
