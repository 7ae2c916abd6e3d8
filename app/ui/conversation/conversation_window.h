#pragma once

#include "mail/mime/mime_message.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// A message's id in the transcript: its account id (empty when unknown), "|", and its
// identity in its mailbox. Stable while the record is replaced by one with its body.
QString messageUiId(const mail::MimeMessage& message);

// Which messages of a conversation the transcript shows. It starts with the ten newest, takes
// in messages that arrive later, and grows by batches of ten older ones on request; history
// found later does not appear by itself.
class ConversationWindow {
public:
    static constexpr int kBatch = 10;

    // Brings the window up to date with the thread's messages (oldest first) and their UI ids.
    void synchronise(const QList<mail::MessagePtr>& messages, const QStringList& uiIds);
    // Adds messages shown after a load-older step.
    void add(const QStringList& uiIds);
    void reset();

    bool contains(const QString& uiId) const { return visible_.contains(uiId); }
    bool isEmpty() const { return visible_.isEmpty(); }
    const QSet<QString>& visible() const { return visible_; }
    const std::optional<QDateTime>& newestKnownDate() const { return newestKnown_; }

private:
    QSet<QString> visible_;
    QSet<QString> known_;
    std::optional<QDateTime> newestKnown_;
};

// The text of the transcript's tail item.
struct TailState {
    bool historyLoading = false; // the store looks for this thread's history
    bool loadingOlder = false;   // a load-older step runs
    int pendingBodyCount = 0;    // bodies the step waits for
    int pendingMessages = 0;     // shown messages still without their body
    int hiddenMessages = 0;      // messages not in the window
};
struct TailItem {
    bool spinner = false; // a status line (else the load-older button)
    QString text;
};
// None when there is nothing to load and nothing loading.
std::optional<TailItem> tailItemFor(const TailState& state);

} // namespace wrenlow::app
