#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace wrenlow::host {

// What a `mailto:` link asks the composer to start with. Absent parts stay absent (never
// empty texts).
struct ComposeIntent {
    std::optional<QString> to;
    std::optional<QString> cc;
    std::optional<QString> bcc;
    std::optional<QString> subject;
    std::optional<QString> body;

    // The compose request sent over "wrenlowapp/compose_intent": a map with "to", "cc", "bcc",
    // "subject" and "body", each only when present.
    QVariantMap toChannelValue() const;

    bool operator==(const ComposeIntent&) const = default;
};

// Reads a `mailto:` link (RFC 6068). The scheme and field names match without regard to case.
// Recipients come from the address part and from every "to", "cc" and "bcc" field (each list
// joined with ", "); "subject" and "body" take the last field of that name. Every other field
// is ignored: "attach", "from", "in-reply-to" and friends are not the user's to confirm
// (RFC 6068 section 7). Values are percent-decoded as UTF-8 ("+" stays "+"); a value that does
// not decode stays as written. Line breaks become spaces in the one-line fields and "\n" in the
// body; an RFC 2047 encoded word in the subject is decoded.
//
// No value for anything that is not a `mailto:` link.
std::optional<ComposeIntent> parseMailtoLink(const QString& link);

// True when `text` starts with a URI scheme ("name:"), as a link among program arguments does.
bool looksLikeLink(const QString& text);

} // namespace wrenlow::host
