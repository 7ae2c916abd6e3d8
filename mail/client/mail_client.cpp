/*
 * Holds the protocol-independent part of an account client. create picks the POP3 or IMAP
 * subclass. Three flags track the state: started_ (a connection was asked for), online_ (the link
 * is believed up) and reconnecting_ (a reconnect loop is running). linkLost turns the first loss
 * into a signal and a background reconnectLoop that opens a new session under the operation lock
 * with a doubling delay. Every coroutine re-checks a QPointer after each co_await, because the
 * client can be destroyed while it is suspended. Archive and junk moves resolve their target
 * through the cached mailbox listing.
 */
#include "mail/client/mail_client.h"

#include "mail/client/imap_mail_client.h"
#include "mail/client/pop3_mail_client.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QCoroTimer>
#include <QPointer>
#include <algorithm>

namespace wrenlow::mail::client {

MailClient::MailClient(MailClientSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // The callback holds only a QPointer, so a lock that falls free after the client is destroyed
    // does nothing.
    QPointer<MailClient> self(this);
    lock_->setOnFree([self] {
        if (self) {
            self->connectionIdle();
        }
    });
}

// Holders of a copy of alive_ can see that the client is gone.
MailClient::~MailClient() {
    *alive_ = false;
}

std::unique_ptr<MailClient> MailClient::create(MailClientSettings settings) {
    if (settings.protocol == MailProtocol::Pop3) {
        return std::make_unique<Pop3MailClient>(std::move(settings));
    }
    return std::make_unique<ImapMailClient>(std::move(settings));
}

QCoro::Task<> MailClient::connectToServer() {
    QPointer<MailClient> self(this);
    // A client that is already started returns at once. If openSession throws, the error
    // propagates and both flags stay false.
    if (started_) {
        co_return;
    }
    co_await openSession();
    if (!self) {
        co_return;
    }
    started_ = true;
    online_ = true;
}

QCoro::Task<> MailClient::disconnectFromServer() {
    QPointer<MailClient> self(this);
    // Both flags are cleared before any await, so linkLost during shutdown is ignored and
    // reconnectLoop stops at its next check.
    const bool wasStarted = started_;
    started_ = false;
    online_ = false;
    if (!wasStarted) {
        co_return;
    }
    // A failure to stop watching is only logged, so closeSession still runs.
    try {
        co_await stopWatching();
    } catch (const std::exception& e) {
        if (self) {
            log(QStringLiteral("stop watching failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!self) {
        co_return;
    }
    try {
        co_await closeSession();
    } catch (const std::exception&) {
        // Logging out of a dead link is expected to fail.
    }
}

void MailClient::linkLost(const QString& reason) {
    if (!started_ || !online_) {
        return; // one event per loss; none after disconnectFromServer
    }
    online_ = false;
    log(QStringLiteral("connection lost: ") + reason);
    Q_EMIT connectionLost(reason);
    // Only one loop runs at a time; a loss while it runs only emits connectionLost.
    if (!reconnecting_) {
        platform::spawn(reconnectLoop(), QStringLiteral("reconnect"), QStringLiteral("wrenlow: "));
    }
}

QCoro::Task<> MailClient::reconnectLoop() {
    QPointer<MailClient> self(this);
    reconnecting_ = true;
    // The sleep comes before each attempt. With the default settings the waits are 1 s, 2 s, 4 s
    // and so on, capped at 60 s.
    auto delay = settings_.reconnectDelay;
    while (true) {
        co_await QCoro::sleepFor(delay);
        if (!self) {
            co_return;
        }
        if (!started_) {
            reconnecting_ = false;
            co_return;
        }
        try {
            {
                // The hold ends with this block, so resumeAfterReconnect does not run under it.
                auto hold = co_await lock();
                if (!self) {
                    co_return;
                }
                co_await openSession();
                if (!self) {
                    co_return;
                }
            }
            co_await resumeAfterReconnect();
            if (!self) {
                co_return;
            }
            reconnecting_ = false;
            // A disconnect during the reconnect ends the loop without setting online_ or emitting
            // connectionRestored.
            if (!started_) {
                co_return;
            }
            online_ = true;
            log(QStringLiteral("connection re-established"));
            Q_EMIT connectionRestored();
            co_return;
        } catch (const std::exception& e) {
            if (!self) {
                co_return;
            }
            // A failed attempt is logged and retried after a longer delay; there is no attempt
            // limit.
            log(QStringLiteral("reconnect failed: ") + QString::fromUtf8(e.what()));
        }
        delay = std::min(delay * 2, settings_.maxReconnectDelay);
    }
}

QCoro::Task<std::optional<QString>> MailClient::mailboxForRole(MailboxRole role) {
    QPointer<MailClient> self(this);
    // The listing runs only when none is cached. mailboxes_ is checked again afterwards, and if it
    // is still unset the result is nullopt. The first selectable mailbox with the role wins.
    if (!mailboxes_) {
        co_await listMailboxes();
        if (!self) {
            co_return std::nullopt;
        }
    }
    if (mailboxes_) {
        for (const auto& box : *mailboxes_) {
            if (box.role == role && box.selectable) {
                co_return box.path;
            }
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MailUndo>>
MailClient::moveToRole(QString mailbox, QList<MessagePtr> messages, MailboxRole role) {
    QPointer<MailClient> self(this);
    // POP3 has no folders, so nothing is moved and no undo is returned.
    if (isPop()) {
        co_return std::nullopt;
    }
    const auto target = co_await mailboxForRole(role);
    if (!self) {
        co_return std::nullopt;
    }
    // Archive gets its own message, and every other role reports a missing junk folder.
    if (!target) {
        throw Error(role == MailboxRole::Archive
                        ? QStringLiteral("This account has no archive folder.")
                        : QStringLiteral("This account has no junk folder."));
    }
    co_return co_await move(mailbox, messages, *target);
}

QCoro::Task<std::optional<MailUndo>> MailClient::archive(QString mailbox,
                                                         QList<MessagePtr> messages) {
    return moveToRole(std::move(mailbox), std::move(messages), MailboxRole::Archive);
}

QCoro::Task<std::optional<MailUndo>> MailClient::junk(QString mailbox, QList<MessagePtr> messages) {
    return moveToRole(std::move(mailbox), std::move(messages), MailboxRole::Junk);
}

void MailClient::log(const QString& what) const {
    platform::logLine(QStringLiteral("wrenlow: mail client ") + settings_.logName +
                      QStringLiteral(": ") + what);
}

QCoro::Task<> MailClient::ensureMailboxOpen(QString path) {
    // Clients without a live selection (POP3) answer from memory and do not fail here.
    const MailboxStatus status = co_await openMailbox(std::move(path));
    // The status is dropped, and only a failure of openMailbox reaches the caller.
    Q_UNUSED(status);
}

} // namespace wrenlow::mail::client
