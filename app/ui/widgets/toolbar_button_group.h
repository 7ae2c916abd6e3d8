#pragma once

#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/toolbar_button.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// One frame around its buttons (each 30 wide) with thin dividers between them.
class ToolbarButtonGroup : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal radius = 9;

    explicit ToolbarButtonGroup(QList<ToolbarButton*> buttons, QWidget* parent = nullptr);

    QList<ToolbarButton*> buttons() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPointer<ToolbarButton>> buttons_;
};

} // namespace wrenlow::app
