#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// A 30 × 30 icon button with a tooltip after 500 ms; busy shows a progress ring and ignores
// clicks; without an action it is drawn faded.
class ToolbarButton : public QWidget {
    Q_OBJECT

public:
    ToolbarButton(IconKind icon, QString tooltip, std::function<void()> action,
                  QWidget* parent = nullptr);
    void setBusy(bool busy);
    void setHighlighted(bool highlighted);
    void setIconColor(std::optional<QColor> color);
};

} // namespace wrenlow::app
