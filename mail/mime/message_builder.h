#pragma once

#include "mail/mime/mail_address.h"
#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace wrenlow::mail {

// Builds an outgoing message with GMime: UTF-8 headers and text, multipart/alternative for
// text + HTML, multipart/related for inline images, multipart/mixed for attachments, CRLF line
// endings.
class MessageBuilder {
public:
    MessageBuilder();

    // A reply to `source`: To = its Reply-To (else From); with `replyAll` also its To and Cc
    // minus `from`; Subject "Re: " + subject (unless already a reply); In-Reply-To and
    // References linked to the source.
    static MessageBuilder replyTo(const MimeMessage& source, const MailAddress& from,
                                  bool replyAll = false);
    // A forward: Subject "Fwd: " + subject; the source's attachments that are available are
    // carried over.
    static MessageBuilder forward(const MimeMessage& source, const MailAddress& from);

    MessageBuilder& setFrom(const MailAddress& from);
    MessageBuilder& setSender(const MailAddress& sender);
    MessageBuilder& setTo(const QList<MailAddress>& to);
    MessageBuilder& setCc(const QList<MailAddress>& cc);
    MessageBuilder& setBcc(const QList<MailAddress>& bcc);
    MessageBuilder& setReplyTo(const QList<MailAddress>& replyTo);
    MessageBuilder& setSubject(const QString& subject);
    MessageBuilder& setDate(const QDateTime& date); // default: now
    // Default: "<uuid@domain of From>" (or "@localhost").
    MessageBuilder& setMessageId(const QByteArray& messageId);
    MessageBuilder& setInReplyTo(const QByteArray& messageId);
    MessageBuilder& setReferences(const QByteArray& references);
    // Extra raw header (ASCII name and value), e.g. marker headers.
    MessageBuilder& addHeader(const QByteArray& name, const QByteArray& value);

    MessageBuilder& setText(const QString& plainText);
    MessageBuilder& setHtml(const QString& html);
    // Attachment with base64 content; a non-ASCII file name is written per RFC 2231.
    MessageBuilder& addAttachment(const QString& fileName, const QByteArray& mimeType,
                                  const QByteArray& data);
    // Image (or other part) shown inside the HTML, referenced as "cid:<contentId>".
    MessageBuilder& addInlinePart(const QByteArray& contentId, const QString& fileName,
                                  const QByteArray& mimeType, const QByteArray& data);

    const QList<MailAddress>& to() const { return to_; }
    const QList<MailAddress>& cc() const { return cc_; }
    const QList<MailAddress>& bcc() const { return bcc_; }
    // Every recipient address (To, Cc, Bcc), duplicates removed, for RCPT TO.
    QList<QByteArray> recipients() const;
    // The Message-ID the message will carry (generated on first call when not set).
    QByteArray messageId();

    // RFC 822 bytes with CRLF line endings. Bcc is written only when `includeBcc`.
    QByteArray render(bool includeBcc = false);
    // The record of the message (with its Bcc header, so Sent copies and drafts keep it; use
    // `MimeMessage::renderWithoutBcc` for SMTP).
    MessagePtr build();

private:
    struct Attachment {
        QString fileName;
        QByteArray mimeType;
        QByteArray data;
        QByteArray contentId; // empty for a regular attachment
    };

    MailAddress from_;
    std::optional<MailAddress> sender_;
    QList<MailAddress> to_, cc_, bcc_, replyTo_;
    QString subject_;
    QDateTime date_;
    QByteArray messageId_, inReplyTo_, references_;
    QList<QPair<QByteArray, QByteArray>> extraHeaders_;
    std::optional<QString> text_, html_;
    QList<Attachment> attachments_;
};

} // namespace wrenlow::mail
