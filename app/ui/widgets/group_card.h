#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// A rounded card (12) on the control surface with the card shadow; rows separated by rules.
class GroupCard : public QWidget {
    Q_OBJECT

public:
    explicit GroupCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);
};

} // namespace wrenlow::app
