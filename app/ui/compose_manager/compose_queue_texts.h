#pragma once

#include "app/services/compose_persistence/queued_outgoing_message.h"
#include "app/services/compose_persistence/saved_draft.h"

#include <QDateTime>
#include <QString>

namespace wrenlow::app {

// The texts of the compose manager's rows.

// The subject trimmed, or "(No subject)".
QString draftRowTitle(const SavedDraft& draft);
// "To " and the To text, or "No recipient yet".
QString draftRowRecipients(const SavedDraft& draft);
// The subject decoded from the stored message, or "(No subject)" when it cannot be read or is
// empty.
QString outboxRowTitle(const QString& rawMime);
// What an outbox message is waiting for: the last error (or "Delivery failed") for a failed
// one; "Sending…" while it is handed to the server; "Scheduled to send" while its send time
// lies ahead, else "Waiting for a connection".
QString outboxRowStatus(const QueuedOutgoingMessage& message, const QDateTime& now);

} // namespace wrenlow::app
