#pragma once

#include "app/models/account/account_config.h"
#include "mail/mime/mail_address.h"
#include "mail/mime/mime_message.h"
#include "platform/error.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace wrenlow::app {

class MailStore;

// A send that cannot go ahead; its text is shown after "Send failed: ".
class ComposeError : public wrenlow::Error {
public:
    using Error::Error;
};

// How long an attachment may take to read, and how many bytes all attachments together may
// have: a message larger than this could not be opened again by this program, and every file
// is held in memory and in the outbox file until it is sent.
struct AttachmentLimits {
    std::chrono::milliseconds readTime{15000};
    qint64 totalBytes = qint64(25) * 1024 * 1024;
};

// Everything the outgoing message is built from.
struct OutgoingCompose {
    AccountConfig account;
    mail::MessagePtr replySource;   // a reply: linked to it by In-Reply-To and References
    mail::MessagePtr forwardSource; // a forward: its downloaded attachments are carried over
    QList<mail::MailAddress> to;
    QList<mail::MailAddress> cc;
    QList<mail::MailAddress> bcc;
    QString subject; // as typed
    QString body;    // as typed
    std::optional<QString> quotedText;
    QStringList attachmentPaths;
};

// Reads one attachment on the worker within the time limit and the byte budget. Fails with a
// ComposeError naming the file.
QCoro::Task<QByteArray> readAttachment(QString path, std::chrono::milliseconds limit,
                                       qint64 budget);

// The message from the account's sender address: a reply to or a forward of the source, else a
// new message; the given recipients, the trimmed subject, one text part (the body with the
// signature and quotation), then the attachments in order. Fails with a ComposeError.
QCoro::Task<mail::MessagePtr> buildOutgoingMessage(OutgoingCompose compose,
                                                   AttachmentLimits limits = {});

// Builds the message and queues it in the store's outbox (sent at `sendAt`, else after the
// undo window), then forgets the draft `draftId`. The new outbox id.
QCoro::Task<QString> queueComposedMessage(QPointer<MailStore> store, OutgoingCompose compose,
                                          std::optional<QDateTime> sendAt, QString draftId,
                                          AttachmentLimits limits = {});

} // namespace wrenlow::app
