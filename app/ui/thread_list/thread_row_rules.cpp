/*
 * Derives what the thread list shows from plain inputs: the sender line and subjects chip of a
 * row, the key a row keeps, the page the list shows, and when a snoozed conversation returns. Each
 * function reads only its arguments and the thread's accessors, so the functions can be called in
 * any order.
 */
#include "app/ui/thread_list/thread_row_rules.h"

#include "app/models/thread/email_thread.h"
#include "app/models/thread/mailbox_address.h"
#include "app/state/mail_store.h"

#include <QStringList>

namespace wrenlow::app {

namespace {

// The first run of non-blank characters.
QString firstWord(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace()) {
        ++end;
    }
    return trimmed.left(end);
}

QString shortName(const mail::MailAddress& person) {
    const QString name = person.name.trimmed();
    if (!name.isEmpty()) {
        return firstWord(name);
    }
    const QString email = person.email.trimmed();
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return firstWord(at >= 0 ? email.left(at) : email);
}

} // namespace

QString senderLine(const EmailThread& thread) {
    QStringList names;
    for (const mail::MailAddress& person : thread.participants()) {
        const QString name = shortName(person);
        // A participant without name or address has nothing to show.
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    // The row message is dereferenced only when no participant gave a name, so it must exist in
    // that case.
    QString line =
        names.isEmpty() ? fromDisplay(*thread.rowMessage()) : names.join(QStringLiteral(", "));
    const qsizetype count = thread.messages().size();
    // A single message adds nothing. Three messages give, for example, "Ana, Bob · 3".
    if (count >= 2) {
        line += QStringLiteral(" · ") + QString::number(count);
    }
    return line;
}

QString subjectsChipText(const EmailThread& thread) {
    const qsizetype count = thread.subjects().size();
    // One subject, or none, gives an empty string, so no chip is drawn.
    return count > 1 ? QString::number(count) + QStringLiteral(" subjects") : QString();
}

QString threadRowKey(const std::optional<QString>& selectedAccountId, const QString& threadId) {
    // An absent account id contributes nothing, so a key like "-t1" is still distinct per thread.
    return selectedAccountId.value_or(QString()) + QLatin1Char('-') + threadId;
}

// The order of the checks sets the priority. Threads outrank a refresh, and a refresh outranks any
// search or filter page.
ListPage listPageFor(const ListPageInputs& in) {
    if (!in.initialized) {
        return ListPage::opening;
    }
    if (in.hasThreads) {
        return ListPage::rows;
    }
    if (in.refreshing) {
        return ListPage::refreshing;
    }
    if (!in.searchQuery.trimmed().isEmpty()) {
        if (in.serverSearching) {
            return ListPage::searching;
        }
        // Length is counted after trimming: " ab " gives typeMore and "abc" gives noResults.
        return in.searchQuery.trimmed().size() >= 3 ? ListPage::noResults : ListPage::typeMore;
    }
    if (in.unreadOnly) {
        return ListPage::allCaughtUp;
    }
    // The unified view counts as a chosen folder even when no mailbox is selected.
    if (in.mailboxSelected || in.selectedAccountId == QLatin1String(MailStore::unifiedId)) {
        return ListPage::emptyFolder;
    }
    return ListPage::selectFolder;
}

int daysUntilNextMonday(int weekday) {
    // Wednesday (3) gives (8 − 3) % 7 = 5 days, and Sunday (7) gives 1. Monday (1) gives 0, which
    // becomes 7, so a snooze on a Monday lands on the following Monday.
    const int days = ((8 - weekday) % 7 + 7) % 7;
    return days == 0 ? 7 : days;
}

QDateTime snoozeUntil(SnoozeChoice choice, const QDateTime& now) {
    // Dates are taken in local time, so "tomorrow" and "monday" mean 09:00 on the local calendar,
    // not on UTC's.
    const QDateTime local = now.toLocalTime();
    const QTime morning(9, 0);
    switch (choice) {
    case SnoozeChoice::hour:
        return local.addSecs(3600);
    case SnoozeChoice::tomorrow:
        return QDateTime(local.date().addDays(1), morning);
    case SnoozeChoice::monday:
        return QDateTime(local.date().addDays(daysUntilNextMonday(local.date().dayOfWeek())),
                         morning);
    }
    // Reached only for a value outside the enum; it falls back to the hour choice.
    return local.addSecs(3600);
}

std::optional<SnoozeChoice> snoozeChoiceFromValue(const QString& value) {
    if (value == QLatin1String("hour")) {
        return SnoozeChoice::hour;
    }
    if (value == QLatin1String("tomorrow")) {
        return SnoozeChoice::tomorrow;
    }
    if (value == QLatin1String("monday")) {
        return SnoozeChoice::monday;
    }
    // The comparison is exact and case-sensitive. Any other text, including "Hour", gives no
    // choice.
    return std::nullopt;
}

} // namespace wrenlow::app
