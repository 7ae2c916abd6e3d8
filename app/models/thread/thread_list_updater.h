#pragma once

#include "app/models/thread/display_settings.h"
#include "app/models/thread/email_thread.h"
#include "app/models/thread/thread_facts.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

namespace wrenlow::app {

// Keeps the conversations of the last list of messages it was given (as buildThreads with
// each record's account taken from its owner slot) and, when the next list is the same records
// in the same order with some new ones among them, groups only the new records and the
// conversations they join. Whenever that cannot give exactly what buildThreads gives (records
// gone or reordered, changed headers, a record already seen under the same id, equal dates
// of records that only the input order settles, participant texts with separators or NUL
// characters), it builds the whole list again.
class ThreadListUpdater {
public:
    QList<EmailThread> update(const QList<mail::MessagePtr>& messages,
                              ConversationGrouping grouping, const QStringList& ownAddresses);

    // Whether the last update grouped only the new records.
    bool lastWasIncremental() const { return lastIncremental_; }

private:
    QList<EmailThread> rebuild(const QList<mail::MessagePtr>& messages,
                               ConversationGrouping grouping, const QStringList& ownAddresses);
    bool addTo(const QList<mail::MessagePtr>& messages, const std::vector<qsizetype>& added);
    bool indexAll();
    // The texts that link a record to the others of its conversation, and the text that marks
    // the same record seen twice. False when the record's texts are beyond what these keys
    // tell apart.
    bool keysOf(const mail::MimeMessage& message, const ThreadFacts& facts, QStringList& links,
                QString& identity) const;
    int node(const QString& key);
    int find(int node);
    int unite(int a, int b);

    bool valid_ = false;
    bool indexed_ = false;
    bool lastIncremental_ = false;
    ConversationGrouping grouping_ = ConversationGrouping::subject;
    QStringList own_;
    std::shared_ptr<const class ConversationPeople> people_;
    QList<mail::MessagePtr> input_;
    // The kept header values of each input record when it was grouped; holding them keeps
    // a record that dropped them from showing the same address again.
    std::vector<std::shared_ptr<const ThreadFacts>> facts_;
    std::vector<quint64> orders_; // each input record's UID, else sequence number, else 0
    QList<EmailThread> threads_;
    std::vector<int> rootOf_; // per conversation of threads_, its node (after indexAll)
    QHash<QString, int> nodes_;
    std::vector<int> parent_;
    QSet<QString> identities_;
};

} // namespace wrenlow::app
