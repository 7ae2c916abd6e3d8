/*
 * Builds the texts of the two read-state errors and sorts a failed read-state change into
 * definitive or transient. Known error types decide first: a wrapped read failure keeps its own
 * kind, a changed generation is definitive, and a connection timeout is transient. Any other error
 * is judged by keywords in its lower-cased text, and anything that matches none counts as
 * definitive.
 */
#include "app/services/mail_session/mailbox_read_state.h"

#include "mail/net/net_errors.h"

#include <QStringList>
#include <array>

namespace wrenlow::app {

namespace {

// With expected 5 and no found value, the text reads "Mailbox UIDVALIDITY changed from 5 to
// unknown."
QString generationText(qint64 expected, std::optional<qint64> found) {
    return QStringLiteral("Mailbox UIDVALIDITY changed from ") + QString::number(expected) +
           QStringLiteral(" to ") + (found ? QString::number(*found) : QStringLiteral("unknown")) +
           QStringLiteral(".");
}

QString failureText(const std::exception_ptr& error) {
    return QStringLiteral("Mailbox read mutation failed: ") + errorText(error);
}

// This is a case-sensitive substring test that stops at the first hit, so callers lower-case the
// text first.
bool containsAny(const QString& text, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (text.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

} // namespace

MailboxGenerationChanged::MailboxGenerationChanged(qint64 expected, std::optional<qint64> found)
    : Error(generationText(expected, found)), expected_(expected), found_(found) {}

MailboxReadFailure::MailboxReadFailure(MailboxReadReceipt receipt, std::exception_ptr error,
                                       MailboxReadFailureKind kind)
    : Error(failureText(error)), receipt_(receipt), error_(std::move(error)), kind_(kind) {}

MailboxReadFailureKind classifyMailboxReadFailure(std::exception_ptr error) {
    // A null error pointer counts as definitive, so it is never retried.
    if (!error) {
        return MailboxReadFailureKind::definitive;
    }
    try {
        std::rethrow_exception(error);
    } catch (const MailboxReadFailure& failure) {
        return failure.kind();
    } catch (const MailboxGenerationChanged&) {
        return MailboxReadFailureKind::definitive;
    } catch (const mail::net::ConnectionTimeout&) {
        return MailboxReadFailureKind::transient;
    } catch (...) {
    }
    const QString text = errorText(error).toLower();
    // Refusals first: a text naming both a refusal and the connection is still a refusal.
    if (containsAny(text, {"authenticationfailed", "authentication failed", "invalid credentials",
                           "permission denied", "not permitted", "read-only", "readonly",
                           "not supported", "unsupported"})) {
        return MailboxReadFailureKind::definitive;
    }
    // For example, "Connection reset by peer" lower-cases to text containing "connection" and is
    // transient, while "Permission denied on socket" already matched the refusal list and stays
    // definitive.
    if (containsAny(text, {"timeout", "timed out", "socket", "connection", "reconnect", "network",
                           "broken pipe", "connection reset", "connection closed", "not connected",
                           "temporarily unavailable", "try again", "eof"})) {
        return MailboxReadFailureKind::transient;
    }
    return MailboxReadFailureKind::definitive;
}

} // namespace wrenlow::app
