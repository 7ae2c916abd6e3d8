#include "app/state/folder_cache/cached_envelope.h"

#include "app/models/thread/conversation_text.h"
#include "app/state/folder_cache/folder_cache_document.h"
#include "mail/mime/message_builder.h"

namespace wrenlow::app {

namespace {

// Header values taken over from a server's envelope may carry line breaks; folded into the
// synthetic message they would start headers of their own.
QByteArray singleLine(QByteArray value) {
    for (char& c : value) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return value.trimmed();
}

} // namespace

QByteArray renderCachedEnvelope(const mail::MimeMessage& message) {
    mail::MessageBuilder builder;
    const QList<mail::MailAddress> from = message.from();
    if (!from.isEmpty()) {
        builder.setFrom(from.first());
    }
    const QList<mail::MailAddress> sender = message.sender();
    if (!sender.isEmpty()) {
        builder.setSender(sender.first());
    }
    builder.setTo(message.to());
    builder.setCc(message.cc());
    builder.setBcc(message.bcc());
    const QString subject = message.subject();
    builder.setSubject(subject);
    const std::optional<QDateTime> date = message.date();
    if (date) {
        builder.setDate(*date);
    }
    const QByteArray messageId = singleLine(message.messageId());
    if (!messageId.isEmpty()) {
        builder.setMessageId(messageId);
    }
    builder.setText(snippet(message, kCachedSnippetLength));

    const mail::MessagePtr built = builder.build();
    // The builder fills in what an outgoing message must have; a cached envelope must not
    // gain a date of "now" (it would jump to the top of the list) or a made-up Message-ID
    // (its identity would change with every save).
    if (!date) {
        built->removeHeader("Date");
    }
    if (messageId.isEmpty()) {
        built->removeHeader("Message-ID");
    }
    if (subject.isNull()) {
        built->removeHeader("Subject");
    }
    if (from.size() > 1) {
        built->setHeader("From", mail::MailAddress::listToHeaderValue(from));
    }
    const QList<mail::MailAddress> replyTo = message.replyTo();
    if (!replyTo.isEmpty()) {
        built->setHeader("Reply-To", mail::MailAddress::listToHeaderValue(replyTo));
    }
    const QByteArray inReplyTo = singleLine(message.inReplyTo());
    if (!inReplyTo.isEmpty()) {
        built->setHeader("In-Reply-To", inReplyTo);
    }
    const QByteArray references = singleLine(message.references());
    if (!references.isEmpty()) {
        built->setHeader("References", references);
    }
    built->setHeader(mail::kEnvelopeOnlyHeader, "1");
    return built->render();
}

std::optional<MailboxRole> standardFlag(const MailboxInfo& mailbox) {
    static constexpr MailboxRole order[] = {MailboxRole::Inbox,   MailboxRole::Sent,
                                            MailboxRole::Archive, MailboxRole::Trash,
                                            MailboxRole::Junk,    MailboxRole::Drafts};
    for (MailboxRole role : order) {
        if (mailboxHasRole(mailbox, role)) {
            return role;
        }
    }
    return std::nullopt;
}

} // namespace wrenlow::app
