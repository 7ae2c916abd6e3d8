/*
 * Returns each pool's unseen count from a cache, recounting only when the pool's fingerprint or
 * the global seen-change counter differs from what was stored.
 */
#include "app/state/unseen_counter.h"

#include <algorithm>

namespace wrenlow::app {

int UnseenCounter::count(const QString& poolKey, const QList<mail::MessagePtr>& pool) const {
    // A seen flag changed anywhere since the last call invalidates every cached count.
    const quint64 changes = mail::MimeMessage::seenChanges();
    if (changes != seenChanges_) {
        entries_.clear();
        seenChanges_ = changes;
    }
    Entry probe;
    probe.block = pool.constData();
    probe.size = pool.size();
    probe.first = pool.isEmpty() ? nullptr : pool.constFirst().get();
    probe.last = pool.isEmpty() ? nullptr : pool.constLast().get();
    const auto found = entries_.constFind(poolKey);
    if (found != entries_.constEnd() && found->block == probe.block && found->size == probe.size &&
        found->first == probe.first && found->last == probe.last) {
        return found->count;
    }
    // Null records count as seen; the fresh figure replaces this pool's stored entry.
    probe.count = int(std::count_if(pool.cbegin(), pool.cend(),
                                    [](const mail::MessagePtr& m) { return m && !m->isSeen(); }));
    ++recounts_;
    entries_.insert(poolKey, probe);
    return probe.count;
}

} // namespace wrenlow::app
