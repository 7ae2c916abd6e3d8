#pragma once

#include <QString>

namespace wrenlow::app {

// One-line text for a notification: HTML flattened, character references decoded, Markdown
// links reduced to their labels, URLs, heading/quote/bullet prefixes and emphasis markers
// dropped, white space collapsed; longer than `maxLength` is cut with "…".
QString notificationText(const QString& text, int maxLength);

// Replaces inline Markdown links "[label](target)" and images "![alt](target)" by their labels.
// A "[" without a following "](" and a balanced ")" stays as written.
QString markdownLinkLabels(const QString& text);

// Cuts a text to `max` UTF-16 units and appends "…" when it is longer; never splits a
// surrogate pair.
QString cutWithEllipsis(const QString& text, int max);

} // namespace wrenlow::app
