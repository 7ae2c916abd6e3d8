#pragma once

#include "mail/mime/mime_message.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace wrenlow::app {

// One conversation: its messages oldest first, the other people in it and its subjects, with
// the row values the thread list asks for on every repaint (computed once and cached).
// Copies share the message list; built by buildThreads.
class EmailThread {
public:
    EmailThread(QString id, QString subject, QList<mail::MessagePtr> messages,
                QList<mail::MailAddress> participants, QStringList subjects,
                mail::MessagePtr listMessage = nullptr);

    const QString& id() const { return shared_->id; }
    const QString& subject() const { return shared_->subject; }
    const QList<mail::MessagePtr>& messages() const { return shared_->messages; }
    const QList<mail::MailAddress>& participants() const { return shared_->participants; }
    const QStringList& subjects() const { return shared_->subjects; }
    const mail::MessagePtr& listMessage() const { return listMessage_; }

    // The newest message.
    const mail::MessagePtr& latest() const { return shared_->messages.last(); }
    // The message that represents the thread in a list row: listMessage, else latest.
    const mail::MessagePtr& rowMessage() const { return listMessage_ ? listMessage_ : latest(); }

    bool hasUnseen() const;
    bool isFlagged() const;
    bool hasAttachments() const; // cached

    QString rowSubject() const; // cached
    QString rowPreview() const; // cached; "Open message to view contents" without text

    // The same conversation represented by `message` in a list row (search results); the
    // message data is shared, the caches start empty.
    EmailThread withListMessage(mail::MessagePtr message) const;

    // normalizeSubject of the decoded subject; "(no subject)" when that is empty.
    static QString subjectFor(const mail::MimeMessage& message);

private:
    struct Shared {
        QString id;
        QString subject;
        QList<mail::MessagePtr> messages;
        QList<mail::MailAddress> participants;
        QStringList subjects;
    };
    EmailThread(std::shared_ptr<const Shared> shared, mail::MessagePtr listMessage);

    std::shared_ptr<const Shared> shared_;
    mail::MessagePtr listMessage_;
    mutable std::optional<QString> rowPreview_;
    mutable std::optional<QString> rowSubject_;
    mutable std::optional<bool> hasAttachments_;
};

} // namespace wrenlow::app
