#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// Centred, at most 420 wide: a 30 px icon, the title (13.5 pt) and an optional detail (12 pt).
class EmptyState : public QWidget {
    Q_OBJECT

public:
    EmptyState(IconKind icon, QString title, QString detail = {}, QWidget* parent = nullptr);
};

} // namespace wrenlow::app
