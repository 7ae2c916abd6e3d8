#pragma once

#include "platform/html/html_node.h"

#include <QString>

namespace wrenlow::app {

// Decisions about what kind of HTML a message holds, which pick the document's layout.

// HTML that can be shown with the client's own text typography: only simple text elements,
// no inline styles except harmless margins and left borders on quotes, and some text.
bool isTextLikeHtml(const QString& html);
// Whether every declaration of a blockquote's style only sets margins, left padding or the
// left border (the quote bar web mail writes).
bool isSafeQuoteStyle(const QString& style);

// A short reply written above a quoted message: at least four characters of text before the
// first quote marker.
bool hasConversationalHtmlLead(const QString& html);
// Appends the text met before a quote marker to `buffer`; true when a marker was reached.
bool collectLeadBeforeQuote(const platform::HtmlNode& node, QString& buffer);
// A blockquote, or a container that web mail programs put around quoted history.
bool isQuoteMarker(const platform::HtmlNode& element);

} // namespace wrenlow::app
