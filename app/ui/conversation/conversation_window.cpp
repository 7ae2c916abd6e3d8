/*
 * Gives each message a transcript id and keeps the set of shown ids in step with the thread's
 * messages, while tailItemFor turns loading and hidden counts into the tail's status line or
 * load-older button. ConversationWindow remembers every id and the newest date from its last
 * synchronise, which lets a later call tell new arrivals apart from history found meanwhile.
 */
#include "app/ui/conversation/conversation_window.h"

#include "app/models/thread/message_identity.h"

namespace wrenlow::app {

QString messageUiId(const mail::MimeMessage& message) {
    return accountIdFromOwner(message).value_or(QString()) + QLatin1Char('|') +
           mailboxMessageIdentity(message);
}

void ConversationWindow::synchronise(const QList<mail::MessagePtr>& messages,
                                     const QStringList& uiIds) {
    if (visible_.isEmpty()) {
        // An empty window, whether on first use or after every shown id has left the thread, shows
        // only the newest kBatch ids; for example, 25 ids give first = 15 and show ids 15 to 24.
        const qsizetype first = qMax<qsizetype>(0, uiIds.size() - kBatch);
        for (qsizetype i = first; i < uiIds.size(); ++i) {
            visible_.insert(uiIds.at(i));
        }
    } else {
        // An unseen id joins only if its date is later than the newest date from the previous
        // call, so messages without a date never join this way.
        if (newestKnown_) {
            // Arrivals newer than anything seen before join; older history found meanwhile
            // waits for the load-older control.
            for (qsizetype i = 0; i < messages.size(); ++i) {
                if (known_.contains(uiIds.at(i))) {
                    continue;
                }
                const std::optional<QDateTime> date = messages.at(i)->date();
                if (date && *date > *newestKnown_) {
                    visible_.insert(uiIds.at(i));
                }
            }
        }
        // Ids no longer in the thread leave the window, even those added by add().
        const QSet<QString> current(uiIds.cbegin(), uiIds.cend());
        visible_.intersect(current);
    }
    known_ = QSet<QString>(uiIds.cbegin(), uiIds.cend());
    // The newest date is taken over all messages, shown or not, so the next call compares against
    // everything seen.
    newestKnown_.reset();
    for (const mail::MessagePtr& message : messages) {
        const std::optional<QDateTime> date = message->date();
        if (date && (!newestKnown_ || *date > *newestKnown_)) {
            newestKnown_ = date;
        }
    }
}

void ConversationWindow::add(const QStringList& uiIds) {
    for (const QString& id : uiIds) {
        visible_.insert(id);
    }
}

void ConversationWindow::reset() {
    visible_.clear();
    known_.clear();
    newestKnown_.reset();
}

std::optional<TailItem> tailItemFor(const TailState& state) {
    const bool loading = state.pendingMessages > 0 || state.historyLoading || state.loadingOlder;
    if (loading) {
        // The step's own body count wins when positive; otherwise the shown messages still without
        // a body are counted.
        const int n = state.pendingBodyCount > 0 ? state.pendingBodyCount : state.pendingMessages;
        // A step with nothing to download is still looking (for older history, or for the
        // conversation it now belongs to); it never reports "Retrieving 0 messages".
        if (state.historyLoading || n == 0) {
            return TailItem{true, QStringLiteral("Looking for older messages…")};
        }
        return TailItem{true, QStringLiteral("Retrieving %1 message%2…")
                                  .arg(n)
                                  .arg(n == 1 ? QString() : QStringLiteral("s"))};
    }
    if (state.hiddenMessages > 0) {
        // The button offers at most one batch; for example, 23 hidden messages read "Load 10 older
        // messages" and 1 reads "Load 1 older message".
        const int n = qBound(1, state.hiddenMessages, ConversationWindow::kBatch);
        return TailItem{false, QStringLiteral("Load %1 older message%2")
                                   .arg(n)
                                   .arg(n == 1 ? QString() : QStringLiteral("s"))};
    }
    return std::nullopt;
}

} // namespace wrenlow::app
