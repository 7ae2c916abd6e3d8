#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <utility>

namespace wrenlow::app {

// The members of one JSON object in the order they are to be written. QJsonObject sorts
// its keys, so records whose stored form lists its keys in a fixed order are written
// through these helpers instead.
using OrderedJsonFields = QList<std::pair<QString, QJsonValue>>;

// Compact JSON text of one value (any type, including a bare text or number).
QByteArray writeJsonValue(const QJsonValue& value);

// Compact JSON text of an object whose members appear in the given order.
QByteArray writeOrderedJsonObject(const OrderedJsonFields& fields);

// Compact JSON text of an array whose elements are already JSON texts.
QByteArray writeJsonArrayOfTexts(const QList<QByteArray>& elements);

// Builds a QJsonObject (key-sorted) from ordered members.
QJsonObject toJsonObject(const OrderedJsonFields& fields);

} // namespace wrenlow::app
