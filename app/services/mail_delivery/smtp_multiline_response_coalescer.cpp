/*
 * Feeds reply lines through a small state machine: with nothing pending a line either stands alone
 * or opens a buffered reply under its three-digit code; while pending, every line is buffered and
 * the reply is emitted when the code changes or a line lacks the dash.
 */
#include "app/services/mail_delivery/smtp_multiline_response_coalescer.h"

namespace wrenlow::app {

namespace {

bool isDecimal(const QByteArray& code) {
    if (code.size() != 3) {
        return false;
    }
    for (const char c : code) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

QList<QByteArrayList> SmtpMultilineResponseCoalescer::add(const QByteArrayList& lines) {
    QList<QByteArrayList> replies;
    for (const QByteArray& line : lines) {
        const std::optional<QByteArray> code =
            line.size() >= 3 ? std::optional<QByteArray>(line.left(3)) : std::nullopt;
        // No fourth character counts as "not a continuation".
        const bool continues = line.size() >= 4 && line.at(3) == '-';
        if (!buffer_.isEmpty()) {
            buffer_.append(line);
            // Example: pending "250-a" then "250 c" has the same code but no dash, so ["250-a",
            // "250 c"] is emitted; "354 go" instead would close the reply as ["250-a", "354 go"].
            if (code != pendingCode_ || !continues) {
                replies.append(buffer_);
                clear();
            }
            continue;
        }
        if (!code || !isDecimal(*code) || !continues) {
            replies.append(QByteArrayList{line});
            continue;
        }
        buffer_.append(line);
        pendingCode_ = code;
    }
    return replies;
}

void SmtpMultilineResponseCoalescer::clear() {
    buffer_.clear();
    pendingCode_.reset();
}

} // namespace wrenlow::app
