/*
 * Converts the results of evaluated view scripts into numbers.
 */
#include "app/services/html_view/email_document_scripts.h"

#include <QRegularExpression>

namespace wrenlow::app {

std::optional<double> parseJavaScriptNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        break;
    }
    // Non-numeric results are parsed by their first signed decimal. "412.5px" gives 412.5, "1e3"
    // gives 1, and "auto" gives none.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    const auto match = number.match(value.toString());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(0).toDouble();
}

} // namespace wrenlow::app
