#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <optional>

namespace wrenlow::app {

// Joins the lines of multi-line SMTP replies ("250-a", "250-b", "250 c"; RFC 5321 §4.2.1) that
// arrive split across reads into whole replies. A line without a three-digit code, or any line
// while nothing is pending that is not a "NNN-" continuation, is a reply of its own. A line
// with a different code ends the pending reply and is part of it.
class SmtpMultilineResponseCoalescer {
public:
    // Replies completed by `lines`, in order (possibly none: an unfinished reply stays
    // buffered for the next call).
    QList<QByteArrayList> add(const QByteArrayList& lines);
    void clear();

    bool hasPending() const { return !buffer_.isEmpty(); }

private:
    QByteArrayList buffer_;
    std::optional<QByteArray> pendingCode_;
};

} // namespace wrenlow::app
