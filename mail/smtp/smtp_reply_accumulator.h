#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <optional>

namespace wrenlow::mail::smtp {

// Joins reply lines into complete replies. A reply is complete only at its final line: the
// code followed by a space (or by nothing); "NNN-" lines are continuations (RFC 5321 §4.2.1).
// Lines may arrive in any batches, e.g. the first line of a reply in one network read and the
// rest in the next. Lenient like most clients: a continuation followed by a line with another
// code ends the reply there, and a line without a code is a reply of its own.
class SmtpReplyAccumulator {
public:
    // Adds lines (without CRLF) in order; returns the replies they completed, each as its raw
    // lines. Lines of an unfinished reply stay buffered for the next call.
    QList<QByteArrayList> add(const QByteArrayList& lines);
    void clear();
    bool hasPartialReply() const { return !buffer_.isEmpty(); }

    // "250-x" → 250; nothing when the line does not start with three digits.
    static std::optional<int> codeOf(const QByteArray& line);
    static bool isContinuation(const QByteArray& line) {
        return line.size() >= 4 && line.at(3) == '-';
    }

private:
    QByteArrayList buffer_;
    std::optional<int> pendingCode_;
};

} // namespace wrenlow::mail::smtp
