#pragma once

#include "mail/mime/mail_envelope.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <vector>

namespace wrenlow::mail {

using MimeParams = QList<QPair<QByteArray, QByteArray>>; // name (lower case), raw value

// One node of a message's body structure, as an IMAP BODYSTRUCTURE reports it or as derived
// from a parsed message. Section ids follow RFC 3501 §6.4.5: the leaves of the top multipart
// are "1", "2", nested ones "1.2"; the top multipart itself is "TEXT"; the body of a
// message/rfc822 part "3" is "3.1" when single-part, and "3.TEXT" when multipart (its children
// are "3.1", "3.2", ...). A single-part message's body is "1".
struct BodyPart {
    QByteArray section;
    QByteArray type = "text";     // lower case
    QByteArray subtype = "plain"; // lower case
    MimeParams params;            // Content-Type parameters (charset, name, boundary, ...)
    QByteArray contentId;         // as sent, angle brackets kept
    QByteArray description;       // raw
    QByteArray encoding;          // lower case Content-Transfer-Encoding, "" when absent
    qint64 size = -1;             // encoded size in bytes; -1 unknown
    qint64 lines = -1;            // text/* and message/rfc822; -1 unknown
    QByteArray disposition;       // lower case: "inline", "attachment" or ""
    MimeParams dispositionParams; // filename, size, ...
    std::shared_ptr<const MailEnvelope> envelope; // message/rfc822 only
    std::vector<BodyPart> children; // multipart parts, or the body of a message/rfc822

    QByteArray mimeType() const { return type + '/' + subtype; } // "text/plain"
    bool isMultipart() const { return type == "multipart"; }
    bool isMessage() const {
        return type == "message" && (subtype == "rfc822" || subtype == "global");
    }
    bool isText() const { return type == "text"; }
    bool isAttachmentDisposition() const { return disposition == "attachment"; }

    // Raw parameter value (name matched case-insensitively); null when absent.
    QByteArray param(const QByteArray& name) const;
    QByteArray dispositionParam(const QByteArray& name) const;
    // Charset parameter, lower case; empty when absent.
    QByteArray charset() const;
    // File name: Content-Disposition filename, else Content-Type name, with RFC 2231
    // continuations/charsets and RFC 2047 words decoded. Empty when none.
    QString fileName() const;

    // The part with this section id in this subtree, or null.
    const BodyPart* find(const QByteArray& sectionId) const;
    // Visits this part and every part below it, depth first.
    template <typename F> void forEach(F&& visit) const {
        visit(*this);
        for (const auto& child : children) {
            child.forEach(visit);
        }
    }
};

} // namespace wrenlow::mail
