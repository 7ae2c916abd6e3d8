#pragma once

#include "mail/mime/mime_message.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

namespace wrenlow::app {

class ConversationPeople;

// One conversation: its messages oldest first, the other people in it and its subjects, with
// the row values the thread list asks for on every repaint (computed once and cached).
// Copies share the message list; built by buildThreads.
class EmailThread {
public:
    EmailThread(QString id, QString subject, QList<mail::MessagePtr> messages,
                QList<mail::MailAddress> participants, QStringList subjects,
                mail::MessagePtr listMessage = nullptr);
    // The participants are worked out from the messages by `people` when first asked for: a
    // thread list is rebuilt often, and only a few of its conversations are ever asked who
    // is in them. (No default constructor, so that `{}` still means no participants.)
    struct ParticipantsFrom {
        explicit ParticipantsFrom(std::shared_ptr<const ConversationPeople> rule)
            : people(std::move(rule)) {}
        std::shared_ptr<const ConversationPeople> people;
    };
    EmailThread(QString id, QString subject, QList<mail::MessagePtr> messages,
                ParticipantsFrom participants, QStringList subjects);

    const QString& id() const { return shared_->id; }
    const QString& subject() const { return shared_->subject; }
    const QList<mail::MessagePtr>& messages() const { return shared_->messages; }
    const QList<mail::MailAddress>& participants() const;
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
        QStringList subjects;
        // Either set at construction, or worked out once by `people`.
        std::shared_ptr<const ConversationPeople> people;
        mutable std::once_flag participantsOnce;
        mutable QList<mail::MailAddress> participants;
    };
    EmailThread(std::shared_ptr<const Shared> shared, mail::MessagePtr listMessage);

    std::shared_ptr<const Shared> shared_;
    mail::MessagePtr listMessage_;
    mutable std::optional<QString> rowPreview_;
    mutable std::optional<QString> rowSubject_;
    mutable std::optional<bool> hasAttachments_;
};

} // namespace wrenlow::app
