/*
 * Builds the error for a command the server refused with NO or BAD, keeping the command, status,
 * response code and server text for callers to inspect.
 */
#include "mail/imap/imap_errors.h"

namespace wrenlow::mail::imap {

// The message shows the server's text, or the status name when that text is empty.
ImapCommandFailed::ImapCommandFailed(QByteArray command, ImapStatus status, QByteArray code,
                                     QString serverText)
    : Error(QStringLiteral("The mail server refused %1: %2")
                .arg(QString::fromLatin1(command), serverText.isEmpty()
                                                       ? QString::fromLatin1(imapStatusName(status))
                                                       : serverText)),
      command_(std::move(command)), status_(status), code_(std::move(code)),
      serverText_(std::move(serverText)) {}

} // namespace wrenlow::mail::imap
