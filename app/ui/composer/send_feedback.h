#pragma once

#include "app/ui/composer/compose_session.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace wrenlow::app {

// Sends more than this far ahead are announced as scheduled.
inline constexpr qint64 kScheduledAfterSeconds = 15;

// The toast text after a send: "Scheduled " and the time for a send time more than 15 s ahead,
// else "Sending…".
QString sentToastText(const std::optional<QDateTime>& sendAt, const QDateTime& now);

// Shows that toast with its "Undo" action.
void showSentToast(QPointer<QWidget> context, QPointer<MailStore> store,
                   const ComposeSession::SendOutcome& outcome, const ComposeRequest& request);

// "Undo": takes the message back out of the outbox, keeps its words as the draft and opens them
// again in a composer (with the reply's or forward's source). A message already handed to the
// server cannot be taken back; the user is told so.
QCoro::Task<bool> undoSend(QPointer<QWidget> context, QPointer<MailStore> store, QString outboxId,
                           SavedDraft draft, ComposeRequest request);

} // namespace wrenlow::app
