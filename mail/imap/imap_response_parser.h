#pragma once

#include "mail/imap/imap_framer.h"
#include "mail/imap/imap_types.h"

#include <optional>

namespace wrenlow::mail::imap {

// Non-blocking, resumable parser of the server's side of an IMAP connection. Feed it bytes as
// they come (split anywhere); take whole typed responses out with `next`.
class ImapResponseParser {
public:
    explicit ImapResponseParser(ImapParseLimits limits = {}) : framer_(limits) {}

    // Throws ImapParseError when the framing breaks (caps, bad literal size): fatal.
    void feed(const QByteArray& bytes) { framer_.feed(bytes); }
    // The next response, or nothing while incomplete. Throws ImapParseError for a malformed
    // response; that response is consumed and the stream goes on.
    std::optional<ImapResponse> next();
    // The tag of the response `next` last took (empty for untagged and continuations), so a
    // malformed tagged reply can still fail the command that owns it.
    const QByteArray& lastTag() const { return lastTag_; }

    // Parses one framed response (literals inline, no final CRLF).
    static ImapResponse parse(const QByteArray& framed);
    // The tag of a framed response when it is tagged ("*" and "+" give an empty tag).
    static QByteArray tagOf(const QByteArray& framed);

private:
    ImapFramer framer_;
    QByteArray lastTag_;
};

} // namespace wrenlow::mail::imap
