#pragma once

#include "app/services/compose_persistence/compose_snapshot.h"
#include "platform/atomic_file.h"

#include <QCoroTask>
#include <memory>

namespace wrenlow::app {

// Keeps the drafts and the outbox in "wrenlow-compose-v1.json" under the application-support
// directory, so both survive a restart or a crash. Saves are chained (they land in call order
// and never overlap) and atomic (a complete earlier or later file is always in place).
//
// A file that exists but cannot be read or understood loads as empty; before the next save
// replaces it, it is kept aside next to it as "wrenlow-compose-v1.json.unreadable-<time>"
// (the newest `keptAsideLimit` are kept), so drafts and queued messages in it can still be
// recovered by hand.
class ComposePersistence {
public:
    static constexpr int keptAsideLimit = 3;

    // `directory` empty: the application-support directory.
    explicit ComposePersistence(QString directory = QString());

    QString filePath() const;

    // Never fails: a missing or broken file gives an empty snapshot.
    QCoro::Task<ComposeSnapshot> load();

    // Completes when this save's file is in place; fails with this save's file error.
    QCoro::Task<> save(QList<SavedDraft> drafts, QList<QueuedOutgoingMessage> outbox);

    // Completes when every save started so far has finished.
    QCoro::Task<> idle();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    platform::SaveChain chain_;
};

} // namespace wrenlow::app
