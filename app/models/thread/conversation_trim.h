#pragma once

#include <QString>
#include <QStringList>

namespace wrenlow::app {

// Cuts the quoted history off a message text: everything from the first ">" quote line,
// "Original Message"/"Forwarded Message" separator, "Begin forwarded message:", English
// "On … wrote:" attribution (wrapped over up to four lines), quoted header block (From, To,
// Subject and Date or Sent) or "-- " signature separator on. Runs of blank lines shrink to one;
// the result is trimmed.
QString trimConversationText(const QString& text);

// Whether an "On … wrote:" attribution starts at `index`.
bool startsWroteAttribution(const QStringList& lines, qsizetype index);

// Whether a quoted header block ("From:", "To:", "Subject:", "Date:"/"Sent:") starts at `first`.
bool startsQuotedHeaderCluster(const QStringList& lines, qsizetype first);

} // namespace wrenlow::app
