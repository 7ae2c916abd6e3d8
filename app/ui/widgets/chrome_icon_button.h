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

// A 26 × 26 icon button for the window chrome, tinted on hover, tooltip after 500 ms.
class ChromeIconButton : public IconButton {
    Q_OBJECT

public:
    static constexpr int side = 26;

    ChromeIconButton(IconKind icon, QString tooltip, std::function<void()> action,
                     QWidget* parent = nullptr);
};

} // namespace wrenlow::app
