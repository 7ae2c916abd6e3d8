#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// A row with the hover colour under the pointer and the selection colour when selected (120 ms);
// a click anywhere runs its action.
class HoverRow : public QWidget {
    Q_OBJECT

public:
    explicit HoverRow(std::function<void()> action, QWidget* parent = nullptr);
    void setSelected(bool selected);
};

} // namespace wrenlow::app
