/*
 * Chooses which pool records a folder cache keeps, and maintains the recency-ordered priority list
 * that the planning step reads.
 */
#include "app/state/folder_cache/folder_catalog.h"

#include "app/models/thread/message_identity.h"

#include <QSet>
#include <algorithm>

namespace wrenlow::app {

QList<mail::MessagePtr> planFolderCatalogSnapshot(const QList<mail::MessagePtr>& pool,
                                                  const QStringList& priorities, int limit) {
    // A negative limit acts as 0, giving an empty plan.
    limit = std::max(limit, 0);
    const QSet<QString> prioritised(priorities.cbegin(), priorities.cend());
    QList<mail::MessagePtr> favoured;
    QList<mail::MessagePtr> others;
    // Each record's verdict is kept by index, so each record's identity is computed only once.
    QList<bool> isFavoured;
    isFavoured.reserve(pool.size());
    for (const mail::MessagePtr& message : pool) {
        // An empty priority list skips identity computation entirely; null records are never
        // favoured.
        const bool favourite = message && !prioritised.isEmpty() &&
                               prioritised.contains(mailboxMessageIdentity(*message));
        isFavoured.append(favourite);
        // Favoured records beyond the limit are dropped, keeping the earliest in pool order.
        if (favourite && favoured.size() < limit) {
            favoured.append(message);
        }
    }
    // e.g. limit 5 with 2 favoured: room is 3, filled by the first 3 non-null unfavoured records.
    const qsizetype room = limit - favoured.size();
    for (qsizetype i = 0; i < pool.size() && others.size() < room; ++i) {
        if (pool[i] && !isFavoured[i]) {
            others.append(pool[i]);
        }
    }
    return others + favoured;
}

bool touchFolderCatalogPriorities(QStringList& priorities, const QStringList& identities,
                                  int limit) {
    bool changed = false;
    for (const QString& identity : identities) {
        // An identity already last is skipped, so touching the same message again reports no
        // change.
        if (!priorities.isEmpty() && priorities.constLast() == identity) {
            continue;
        }
        // removeOne drops the first earlier occurrence before appending, which moves the identity
        // to the end.
        priorities.removeOne(identity);
        priorities.append(identity);
        changed = true;
    }
    // e.g. 1003 entries with limit 1000: the 3 at the front, touched least recently, are removed.
    const qsizetype excess = priorities.size() - std::max(limit, 0);
    if (excess > 0) {
        priorities.remove(0, excess);
        changed = true;
    }
    return changed;
}

} // namespace wrenlow::app
