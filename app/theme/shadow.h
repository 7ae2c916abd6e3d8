#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

namespace wrenlow::app {

// One drop shadow: colour, offset, blur radius and spread (a text shadow has no spread).
struct Shadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spreadRadius = 0;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Shadows painted in order, the first one lowest.
using ShadowList = QList<Shadow>;

} // namespace wrenlow::app
