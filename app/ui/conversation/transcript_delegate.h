#pragma once

#include <QStyledItemDelegate>

namespace wrenlow::app {

class TranscriptView;
struct BubbleData;
struct BubbleGeometry;

// Paints the transcript's rows: bubbles with their labels, avatar, attachment chips, preview
// cards and action rail, and the tail item. Sizes come from the view's cached layouts.
class TranscriptDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TranscriptDelegate(TranscriptView* view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    void paintBubbleRow(QPainter& p, const QRect& row, const BubbleData& bubble,
                        const BubbleGeometry& g, bool focused) const;
    void paintTail(QPainter& p, const QRect& row, bool spinner, const QString& text,
                   bool hovered) const;

    TranscriptView* view_;
};

} // namespace wrenlow::app
