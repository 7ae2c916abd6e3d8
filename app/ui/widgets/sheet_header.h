#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// 75 high: optional back button ("Back"), the title (25 pt bold) and a close button ("Close")
// that runs the close action or, without one, closes the modal around it.
class SheetHeader : public QWidget {
    Q_OBJECT

public:
    SheetHeader(QString title, std::function<void()> onBack = {},
                std::function<void()> onClose = {}, QWidget* parent = nullptr);
};

} // namespace wrenlow::app
