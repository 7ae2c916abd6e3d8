/*
 * Writes compact JSON text by hand where member order matters, leaving the escaping of each key
 * and value to QJsonDocument. writeOrderedJsonObject joins member texts made by writeJsonValue,
 * and writeJsonArrayOfTexts joins element texts that callers have already written, so ordered
 * objects inside an array keep their order.
 */
#include "app/models/account/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace wrenlow::app {

QByteArray writeJsonValue(const QJsonValue& value) {
    // QJsonDocument only writes arrays and objects: wrap the value in a one-element array
    // and cut the brackets off again.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Example: the text ab is written as ["ab"], six bytes; mid(1, 4) keeps "ab" with its quotes.
    return text.mid(1, text.size() - 2);
}

QByteArray writeOrderedJsonObject(const OrderedJsonFields& fields) {
    QByteArray out;
    out.append('{');
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first) {
            out.append(',');
        }
        first = false;
        // The key goes through the same writer as the values, so quotes and control characters in
        // it are escaped.
        out.append(writeJsonValue(QJsonValue(key)));
        out.append(':');
        out.append(writeJsonValue(value));
    }
    out.append('}');
    return out;
}

QByteArray writeJsonArrayOfTexts(const QList<QByteArray>& elements) {
    QByteArray out;
    out.append('[');
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        out.append(elements[i]);
    }
    out.append(']');
    return out;
}

// A repeated key keeps its last value, since insert replaces an existing one.
QJsonObject toJsonObject(const OrderedJsonFields& fields) {
    QJsonObject object;
    for (const auto& [key, value] : fields) {
        object.insert(key, value);
    }
    return object;
}

} // namespace wrenlow::app
