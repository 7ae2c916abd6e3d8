#pragma once

#include "mail/mime/mime_message.h"

#include <QHash>
#include <QList>
#include <QString>

namespace wrenlow::app {

// Counts the records without \Seen in each pool and remembers the figure until the pool's list
// or any record's \Seen flag changes, so that reading the counters after an unrelated change
// (a new message in another mailbox, a selection) touches no record. A pool is known by its
// list block, its length and its first and last records; a flag changed in place anywhere
// invalidates every pool (MimeMessage::seenChanges).
class UnseenCounter {
public:
    int count(const QString& poolKey, const QList<mail::MessagePtr>& pool) const;
    // Forgets every figure (pools dropped or replaced wholesale).
    void clear() { entries_.clear(); }
    // How many pools were counted record by record (benchmarks, tests).
    quint64 recounts() const { return recounts_; }

private:
    struct Entry {
        const void* block = nullptr;
        qsizetype size = 0;
        const mail::MimeMessage* first = nullptr;
        const mail::MimeMessage* last = nullptr;
        int count = 0;
    };
    mutable QHash<QString, Entry> entries_;
    mutable quint64 seenChanges_ = 0;
    mutable quint64 recounts_ = 0;
};

} // namespace wrenlow::app
