/*
 * Holds one conversation for the thread list. Its id, subject, messages and subjects live in a
 * Shared record behind a shared pointer, while each EmailThread copy has its own list message and
 * row caches that fill on first use. Participants are either given at construction or worked out
 * once, on first request, by a ConversationPeople rule under a once flag, so copies that share the
 * record share that result too.
 */
#include "app/models/thread/email_thread.h"

#include "app/models/thread/conversation_people.h"
#include "app/models/thread/conversation_text.h"
#include "app/models/thread/mailbox_address.h"

namespace wrenlow::app {

namespace {

// Fills the fields both public constructors share; each caller then sets either the participants
// or the rule.
template <typename Shared>
std::shared_ptr<Shared> makeShared(QString id, QString subject, QList<mail::MessagePtr> messages,
                                   QStringList subjects) {
    auto shared = std::make_shared<Shared>();
    shared->id = std::move(id);
    shared->subject = std::move(subject);
    shared->messages = std::move(messages);
    shared->subjects = std::move(subjects);
    return shared;
}

} // namespace

EmailThread::EmailThread(QString id, QString subject, QList<mail::MessagePtr> messages,
                         QList<mail::MailAddress> participants, QStringList subjects,
                         mail::MessagePtr listMessage)
    : listMessage_(std::move(listMessage)) {
    auto shared = makeShared<Shared>(std::move(id), std::move(subject), std::move(messages),
                                     std::move(subjects));
    shared->participants = std::move(participants);
    shared_ = std::move(shared);
    // latest and rowMessage read the last message, so the list must never be empty.
    Q_ASSERT(!shared_->messages.isEmpty());
}

EmailThread::EmailThread(QString id, QString subject, QList<mail::MessagePtr> messages,
                         ParticipantsFrom participants, QStringList subjects) {
    auto shared = makeShared<Shared>(std::move(id), std::move(subject), std::move(messages),
                                     std::move(subjects));
    shared->people = std::move(participants.people);
    shared_ = std::move(shared);
    Q_ASSERT(!shared_->messages.isEmpty());
}

const QList<mail::MailAddress>& EmailThread::participants() const {
    const Shared& shared = *shared_;
    // Without a rule the participants given at construction are returned; with one, call_once
    // computes them on the first request from any copy, and later calls return the stored list.
    if (shared.people) {
        std::call_once(shared.participantsOnce,
                       [&shared] { shared.participants = shared.people->of(shared.messages); });
    }
    return shared.participants;
}

EmailThread::EmailThread(std::shared_ptr<const Shared> shared, mail::MessagePtr listMessage)
    : shared_(std::move(shared)), listMessage_(std::move(listMessage)) {}

bool EmailThread::hasUnseen() const {
    for (const mail::MessagePtr& message : shared_->messages) {
        if (!message->isSeen()) {
            return true;
        }
    }
    return false;
}

bool EmailThread::isFlagged() const {
    for (const mail::MessagePtr& message : shared_->messages) {
        if (message->isFlagged()) {
            return true;
        }
    }
    return false;
}

bool EmailThread::hasAttachments() const {
    // An exception from one message counts as no attachments and the scan goes on; the first
    // message with attachments ends it, and the result is cached either way.
    if (!hasAttachments_) {
        bool any = false;
        for (const mail::MessagePtr& message : shared_->messages) {
            try {
                any = message->hasAttachments();
            } catch (...) {
                any = false;
            }
            if (any) {
                break;
            }
        }
        hasAttachments_ = any;
    }
    return *hasAttachments_;
}

QString EmailThread::subjectFor(const mail::MimeMessage& message) {
    QString subject;
    try {
        subject = normalizeSubject(message.subject());
    } catch (...) {
        subject.clear(); // an undecodable subject counts as none
    }
    return subject.isEmpty() ? QStringLiteral("(no subject)") : subject;
}

QString EmailThread::rowSubject() const {
    if (!rowSubject_) {
        rowSubject_ = subjectFor(*rowMessage());
    }
    return *rowSubject_;
}

QString EmailThread::rowPreview() const {
    if (!rowPreview_) {
        QString preview;
        try {
            preview = snippet(*rowMessage());
        } catch (...) {
            preview.clear();
        }
        // An empty snippet, including one whose computation failed, shows a fixed placeholder
        // instead of a blank row.
        rowPreview_ = preview.isEmpty() ? QStringLiteral("Open message to view contents") : preview;
    }
    return *rowPreview_;
}

EmailThread EmailThread::withListMessage(mail::MessagePtr message) const {
    // The private constructor shares this record, including participants already computed, while
    // the new thread's row caches start empty.
    return EmailThread(shared_, std::move(message));
}

} // namespace wrenlow::app
