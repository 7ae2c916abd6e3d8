#pragma once

#include "mail/imap/imap_command.h"
#include "mail/imap/imap_response_parser.h"
#include "mail/imap/mailbox_state.h"
#include "mail/net/connection.h"
#include "platform/async/completer.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace wrenlow::mail::imap {

struct ImapCommandOptions {
    // Untagged responses that arrive while the command runs (after the mailbox state saw them).
    std::function<void(const ImapResponse&)> onUntagged;
    // A continuation request that is not for a literal (AUTHENTICATE, IDLE): the line to send,
    // or nothing to send nothing.
    std::function<std::optional<QByteArray>(const ImapResponse&)> onContinuation;
    // Runs alone: waits until every command in flight is done and holds back later ones
    // (SELECT, AUTHENTICATE, IDLE, anything with synchronising literals).
    bool exclusive = true;
    // Time allowed without any byte from the server.
    std::chrono::milliseconds timeout{0}; // 0 → the engine's default
    bool noTimeout = false;
    // IDLE (RFC 2177): bounded until the server's continuation, then unbounded while the
    // server may stay silent, and bounded again once sendDone() ends it.
    bool quietAfterContinuation = false;
    // Stop reading after the tagged reply (STARTTLS: the next bytes belong to TLS).
    bool stopReadingAfter = false;
};

struct ImapCommandResult {
    ImapResponse tagged;
};

// The protocol engine: one connection, tags, routing. Tagged replies complete the command that
// owns the tag; untagged data updates the capabilities and the mailbox state and is passed to
// the commands in flight and to `untagged`. Up to `maxPipelined` non-exclusive commands run at
// once. A time-out or a lost connection fails every command in flight and emits `lost`.
class ImapEngine : public QObject {
    Q_OBJECT
public:
    explicit ImapEngine(QObject* parent = nullptr);
    ~ImapEngine() override;

    // Connects and reads the greeting. Returns true for PREAUTH. Throws for BYE or errors.
    QCoro::Task<bool> open(net::Endpoint endpoint);
    // After a tagged OK to STARTTLS (sent with stopReadingAfter): TLS handshake, then reading
    // starts again. Capabilities are forgotten (RFC 9051 §6.2.1).
    QCoro::Task<> startTls();
    // Runs one command and returns its tagged OK; throws ImapCommandFailed on NO/BAD.
    QCoro::Task<ImapCommandResult> execute(ImapCommand command, ImapCommandOptions options = {});
    // Sends a bare line outside any command.
    void sendLine(const QByteArray& line);
    // Ends IDLE: sends DONE and bounds the wait for IDLE's tagged reply again.
    void sendDone();
    // Milliseconds since the last byte came from the server (or since the connection opened).
    qint64 quietForMs() const;
    // The server is about to close the connection (LOGOUT): that is no loss.
    void expectClose() { closing_ = true; }
    // Closes without LOGOUT; commands in flight fail with ConnectionLost.
    void close();

    bool isOpen() const;
    bool isEncrypted() const;
    net::Connection* connection() const { return connection_; }

    const QSet<QByteArray>& capabilities() const { return capabilities_; } // upper case
    bool hasCapability(const QByteArray& name) const;
    void setCapabilities(const QList<QByteArray>& list);
    void clearCapabilities() { capabilities_.clear(); }
    MailboxState& mailbox() { return mailbox_; }
    const MailboxState& mailbox() const { return mailbox_; }

    void setDefaultTimeout(std::chrono::milliseconds timeout) { defaultTimeout_ = timeout; }
    std::chrono::milliseconds defaultTimeout() const { return defaultTimeout_; }
    void setMaxPipelined(int count) { maxPipelined_ = std::max(1, count); }
    void setParseLimits(ImapParseLimits limits) { limits_ = limits; }
    // A text for logs; never secrets.
    void setLogName(const QString& name) { logName_ = name; }
    const QString& greetingText() const { return greetingText_; }

Q_SIGNALS:
    void untagged(const wrenlow::mail::imap::ImapResponse& response);
    // The connection went away without close(): peer closed, reset, BYE, time-out, bad data.
    void lost(const QString& reason);

private:
    struct Pending {
        QByteArray tag;
        QByteArray verb;
        ImapCommandOptions options;
        platform::Completer<ImapResponse> done;
        std::optional<platform::Completer<bool>> continuation; // waiting to send a literal
        bool quiet = false;                                    // idling: the server may stay silent
    };

    QCoro::Task<> readLoop();
    void dispatch(const ImapResponse& response);
    void dispatchMalformed(const QByteArray& tag, std::exception_ptr error);
    void fail(std::exception_ptr error, const QString& reason);
    QCoro::Task<> acquire(bool exclusive);
    void release(bool exclusive);
    void wakeWaiters();
    void armTimer();
    void onTimeout();
    QByteArray nextTag();

    QPointer<net::Connection> connection_;
    ImapParseLimits limits_;
    std::unique_ptr<ImapResponseParser> parser_;
    QSet<QByteArray> capabilities_;
    MailboxState mailbox_;
    std::deque<std::shared_ptr<Pending>> inFlight_;
    struct Waiter {
        bool exclusive;
        platform::Completer<void> ready;
    };
    std::deque<Waiter> waiters_;
    int running_ = 0;
    bool exclusiveRunning_ = false;
    int maxPipelined_ = 8;
    quint32 tagCounter_ = 0;
    std::chrono::milliseconds defaultTimeout_{30000};
    QTimer timer_;
    QElapsedTimer lastReceived_;
    bool reading_ = false;
    bool stopReading_ = false;
    std::optional<platform::Completer<void>> readerStopped_;
    std::optional<platform::Completer<ImapResponse>> greeting_;
    QString greetingText_;
    bool closing_ = false;
    bool failed_ = false;
    QString logName_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace wrenlow::mail::imap
