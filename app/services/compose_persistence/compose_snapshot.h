#pragma once

#include "app/services/compose_persistence/queued_outgoing_message.h"
#include "app/services/compose_persistence/saved_draft.h"

#include <QList>

namespace wrenlow::app {

// What the compose file held: drafts newest first, the outbox earliest send time first.
struct ComposeSnapshot {
    QList<SavedDraft> drafts;
    QList<QueuedOutgoingMessage> outbox;
};

} // namespace wrenlow::app
