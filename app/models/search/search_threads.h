#pragma once

#include "app/models/search/doc_set.h"
#include "app/models/thread/display_settings.h"
#include "app/models/thread/email_thread.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace wrenlow::app {

// The thread list of a search: the conversations of the matching records, each shown by its
// newest match — buildThreads over the matches, then withListMessage(latest) — built from the
// conversations of all searchable records, which are grouped once and reused while those
// records stay the same.
//
// A conversation of a subset never reaches beyond the group of all records it comes from (the
// "component": the conversation of the whole set, widened to keep copies of one message
// together). A component whose kept records all match gives exactly its whole conversations;
// in participant grouping, where every message of a conversation names the same people, a
// component of one conversation gives that conversation with the other messages left out
// (same id; subject, subjects and the names shown come from the chosen messages). Any other
// component is grouped again, all such in one build. A component whose chosen records are
// those of the last call keeps its rows.
class SearchThreads {
public:
    SearchThreads();
    ~SearchThreads();
    SearchThreads(const SearchThreads&) = delete;
    SearchThreads& operator=(const SearchThreads&) = delete;

    // Takes `records` (compared by identity: nothing changes when the records, grouping and own
    // addresses are those of the last call). Accounts come from the records' owner slots. They
    // are grouped when a search first chooses many of them.
    void update(const QList<mail::MessagePtr>& records, ConversationGrouping grouping,
                const QStringList& ownAddresses);

    // The conversations of the records at the `chosen` positions, newest first.
    QList<EmailThread> threadsOf(const DocSet& chosen);

private:
    struct Grouped;
    std::unique_ptr<Grouped> grouped_;
};

} // namespace wrenlow::app
