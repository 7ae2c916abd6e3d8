#pragma once

#include "app/ui/widgets/icon_button.h"
#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// A 30 × 30 icon button with a tooltip after 500 ms; busy shows a progress ring and ignores
// clicks; without an action it is drawn faded. On its own it has a frame; inside a
// ToolbarButtonGroup the group draws one frame for all. setBusy, setHighlighted and
// setIconColor come from IconButton.
class ToolbarButton : public IconButton {
    Q_OBJECT

public:
    static constexpr int side = 30;

    ToolbarButton(IconKind icon, QString tooltip, std::function<void()> action,
                  QWidget* parent = nullptr);
};

} // namespace wrenlow::app
