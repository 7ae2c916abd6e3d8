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

    EmptyState(IconKind icon, QString title, QString detail = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    QString title() const;
    QString detail() const;

private:
    QLabel* title_;
    QLabel* detail_;
};

} // namespace wrenlow::app
