#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace wrenlow::app {

// Scripts a view runs against a loaded email document.

// Gives a text containing "1" once the wrapper document has fully loaded.
inline constexpr char kEmailDocumentReadyScript[] =
    "document.readyState === 'complete' && document.body && "
    "document.body.getAttribute('data-olvane') === '1' ? '1' : '0'";
// Scales fixed-width content again (after the view changed width).
inline constexpr char kEmailDocumentRefitScript[] = "if (window.__olvaneFit) window.__olvaneFit();";
// The card's (or body's) height in CSS pixels, rounded up.
inline constexpr char kEmailDocumentHeightScript[] =
    "Math.ceil((document.getElementById('olvane-card') || "
    "document.body).getBoundingClientRect().height)";

// A script result as a number: numbers as they are, anything else by the first decimal
// number in its text; none without one.
std::optional<double> parseJavaScriptNumber(const QVariant& value);

} // namespace wrenlow::app
