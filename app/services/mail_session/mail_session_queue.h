/*
 * Runs an action on the incoming queue only after the given mailbox has been selected. After every
 * await it checks that the session still exists and throws the closed-session error if it does
 * not. For IMAP, the mailbox is captured again once the action has finished.
 */
#pragma once

// Definitions shared by the session's source files: the selected-mailbox wrapper.

#include "app/services/mail_session/mail_session.h"

namespace wrenlow::app {

inline Error sessionClosed() {
    return Error(QStringLiteral("The mail session was closed."));
}

template <typename T>
QCoro::Task<T> MailSession::withSelectedMailbox(MailboxInfo mailbox,
                                                std::function<QCoro::Task<T>()> action) {
    QPointer<MailSession> self(this);
    std::function<QCoro::Task<T>()> wrapped = [self, mailbox, action]() {
        return runSelected<T>(self, mailbox, action);
    };
    return withIncomingMailbox<T>(std::move(wrapped), true);
}

template <typename T>
QCoro::Task<T> MailSession::runSelected(QPointer<MailSession> self, MailboxInfo mailbox,
                                        std::function<QCoro::Task<T>()> action) {
    if (!self) {
        throw sessionClosed();
    }
    // The mailbox is captured only after the action returns normally; an exception from the action
    // skips the capture and propagates to the caller.
    co_await self->selectAndCapture(mailbox);
    if (!self) {
        throw sessionClosed();
    }
    if constexpr (std::is_void_v<T>) {
        co_await action();
        if (self && !self->isPop()) {
            self->captureSelectedMailbox(mailbox);
        }
    } else {
        T result = co_await action();
        if (self && !self->isPop()) {
            self->captureSelectedMailbox(mailbox);
        }
        co_return result;
    }
}

} // namespace wrenlow::app
