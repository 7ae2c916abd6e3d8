#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace wrenlow::app {

// A rounded card (12) on the control surface with the card shadow; rows separated by rules.
class GroupCard : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal radius = 12;

    explicit GroupCard(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    // The card's painted shape (the widget keeps a small margin for the shadow).
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    QList<QPointer<QWidget>> rows_;
};

} // namespace wrenlow::app
