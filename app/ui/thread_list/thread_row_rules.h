#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace wrenlow::app {

class EmailThread;

// The pure rules of the thread list: what a row says, which page the list shows, when a
// snoozed conversation comes back.

// The row's first line: the first word of each participant's name (else of the part of the
// address before "@"), joined with ", "; without participants the sender's display text.
// Two or more messages add " · " and their number.
QString senderLine(const EmailThread& thread);

// "3 subjects" when the conversation has more than one distinct subject, else empty.
QString subjectsChipText(const EmailThread& thread);

// The key a row keeps while threads move: the selected account id ("@all" for the unified
// view), "-", the thread id.
QString threadRowKey(const std::optional<QString>& selectedAccountId, const QString& threadId);

// What the list shows, first match wins.
enum class ListPage {
    opening,      // the store has not started: "Opening mail…"
    refreshing,   // a refresh with nothing to show: a centred spinner
    searching,    // "Searching all mail…"
    noResults,    // "No results"
    typeMore,     // "Type at least three characters to search the server."
    allCaughtUp,  // "All caught up"
    emptyFolder,  // "Nothing here"
    selectFolder, // "Select a folder"
    rows,         // the list itself
};

struct ListPageInputs {
    bool initialized = false;
    bool refreshing = false;
    bool hasThreads = false;
    QString searchQuery;
    bool serverSearching = false;
    bool unreadOnly = false;
    bool mailboxSelected = false;
    std::optional<QString> selectedAccountId;
};

ListPage listPageFor(const ListPageInputs& inputs);

// The snooze menu's choices.
enum class SnoozeChoice { hour, tomorrow, monday };

// Days from `weekday` (Monday = 1 ... Sunday = 7) to the next Monday; 7 on a Monday.
int daysUntilNextMonday(int weekday);

// When a conversation snoozed at `now` (local time) with `choice` comes back: an hour later,
// tomorrow at 09:00, or 09:00 on the next Monday.
QDateTime snoozeUntil(SnoozeChoice choice, const QDateTime& now);

// The menu value of a choice ("hour", "tomorrow", "monday") and back.
std::optional<SnoozeChoice> snoozeChoiceFromValue(const QString& value);

} // namespace wrenlow::app
