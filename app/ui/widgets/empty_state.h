/*
 * Declares the empty-state placeholder and its fixed measurements, which size the icon square and
 * set the column's width cap and surrounding margin.
 */
#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace wrenlow::app {

// Centred, at most 420 wide: a 30 px icon, the title (13.5 pt) and an optional detail (12 pt).
class EmptyState : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxWidth = 420;
    static constexpr int iconSize = 30;
    // Kept on each side of the column and above and below it; heightForWidth adds it twice.
    static constexpr int margin = 24;

    EmptyState(IconKind icon, QString title, QString detail = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    QString title() const;
    QString detail() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columnWidth(int width) const;
    void place();

    // The inner column holding icon and labels, a child of this widget placed only by place().
    QWidget* column_;
    QLabel* title_;
    QLabel* detail_;
};

} // namespace wrenlow::app
