/*
 * Declares a caption widget that keeps its text as given and paints it capitalised. setText
 * refreshes its accessible name, geometry and paint, and sizeHint and paintEvent share one font.
 */
#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// Capitals, 11 pt bold, spaced letters, tertiary text colour.
class SectionLabel : public QWidget {
    Q_OBJECT

public:
    explicit SectionLabel(QString text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QFont labelFont();

    QString text_;
};

} // namespace wrenlow::app
