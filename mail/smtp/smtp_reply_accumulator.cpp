/*
 * Groups incoming reply lines into complete replies. Each line is either buffered as part of an
 * open multi-line reply or emitted at once. Only the buffer and its code carry over between calls
 * to add.
 */
#include "mail/smtp/smtp_reply_accumulator.h"

namespace wrenlow::mail::smtp {

std::optional<int> SmtpReplyAccumulator::codeOf(const QByteArray& line) {
    if (line.size() < 3) {
        return std::nullopt;
    }
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

QList<QByteArrayList> SmtpReplyAccumulator::add(const QByteArrayList& lines) {
    QList<QByteArrayList> complete;
    for (const QByteArray& line : lines) {
        const std::optional<int> code = codeOf(line);
        const bool more = isContinuation(line);
        if (!buffer_.isEmpty()) {
            buffer_.append(line);
            // A line closes the reply when its code differs from the pending one (including a
            // codeless line) or when it is a final line; for example, "250-a" then "354 b" gives
            // one reply of both lines.
            if (code != pendingCode_ || !more) {
                complete.append(std::exchange(buffer_, {}));
                pendingCode_.reset();
            }
            continue;
        }
        // A codeless line or a single-line reply needs no buffering.
        if (!code || !more) {
            complete.append(QByteArrayList{line});
            continue;
        }
        buffer_.append(line);
        pendingCode_ = code;
    }
    return complete;
}

void SmtpReplyAccumulator::clear() {
    buffer_.clear();
    pendingCode_.reset();
}

} // namespace wrenlow::mail::smtp
