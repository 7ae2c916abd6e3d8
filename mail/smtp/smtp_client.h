#pragma once

#include "mail/net/connection.h"
#include "mail/sasl/credentials.h"
#include "mail/sasl/sasl_client.h"
#include "mail/smtp/smtp_capabilities.h"
#include "mail/smtp/smtp_errors.h"
#include "mail/smtp/smtp_line_splitter.h"
#include "mail/smtp/smtp_reply.h"
#include "mail/smtp/smtp_reply_accumulator.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>

namespace wrenlow::mail::smtp {

// What the server did with one message.
struct SmtpSendResult {
    QStringList accepted;                   // recipients the server took
    QList<SmtpRecipientRejection> rejected; // refused at RCPT; the message went to the others
    SmtpReply finalReply;                   // the 250 after the data
};

// An SMTP submission client (RFC 5321, 6409) on one connection: EHLO (HELO fallback),
// STARTTLS (RFC 3207), AUTH (RFC 4954) PLAIN/LOGIN/XOAUTH2, SIZE (RFC 1870), 8BITMIME
// (RFC 6152), PIPELINING (RFC 2920), CHUNKING/BDAT (RFC 3030) or DATA with dot-stuffing.
//
// Reply lines go through `processLines`, whose default joins multi-line replies that arrive
// split across reads; a subclass may put its own line handling there and hand complete
// replies to `deliverReply`.
//
// Errors: net::ConnectionError and subclasses, SmtpProtocolError, SmtpCommandError,
// sasl::AuthenticationError, SmtpMessageTooLarge, SmtpRecipientsRejected, SmtpDeliveryTimeout,
// SmtpDeliveryLost.
class SmtpClient : public QObject {
    Q_OBJECT
public:
    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    // Connects, reads the 220 greeting and greets with EHLO. Security::StartTls upgrades and
    // greets again, and fails before anything else is sent when STARTTLS is not offered;
    // Security::Plain upgrades too when the server offers STARTTLS.
    QCoro::Task<> connectToServer(net::Endpoint endpoint, QString clientDomain);
    // EHLO, falling back to HELO when the server does not know EHLO. Updates capabilities().
    virtual QCoro::Task<SmtpReply> ehlo();
    QCoro::Task<> startTls(); // STARTTLS, handshake, EHLO again
    // Picks a mechanism (XOAUTH2 for tokens, else PLAIN, else LOGIN). An XOAUTH2 refusal with a
    // refresh hook gets one retry with a fresh token. No AUTH offered: nothing is done.
    QCoro::Task<> login(sasl::Credentials credentials);
    QCoro::Task<> authenticate(sasl::Mechanism mechanism, const QString& user,
                               const QString& secret);
    // One mail transaction. Recipients refused at RCPT are reported in the result while the
    // message goes to the others; when all are refused, SmtpRecipientsRejected.
    QCoro::Task<SmtpSendResult> send(QString envelopeFrom, QStringList recipients,
                                     QByteArray message);
    QCoro::Task<> rset();
    QCoro::Task<> noop();
    // QUIT and close; the connection is closed also when QUIT fails.
    QCoro::Task<> quit();
    void disconnectFromServer();

    const SmtpCapabilities& capabilities() const { return capabilities_; }
    const SmtpReply& greeting() const { return greeting_; }
    bool isConnected() const { return connection_->isOpen(); }
    bool isEncrypted() const { return connection_->isEncrypted(); }
    net::Connection* connection() const { return connection_; }
    // The longest wait for one reply (default 60 s), and for the reply after the message data
    // (default 10 min, RFC 5321 §4.5.3.2.6).
    void setReplyTimeout(std::chrono::milliseconds t) { replyTimeout_ = t; }
    void setDataReplyTimeout(std::chrono::milliseconds t) { dataReplyTimeout_ = t; }
    // Whether the last send() handed the message data over (its end included): from then on
    // the server may have taken the message even when no reply comes.
    bool messageHandedOver() const { return handedOver_; }

Q_SIGNALS:
    void lost(const QString& reason);

protected:
    // Lines read from the server, in order, as they arrive (a line is never split; a reply may
    // be). The default joins them into replies with SmtpReplyAccumulator.
    virtual void processLines(const QByteArrayList& lines);
    // Hands one complete reply (raw lines with their codes) to the command waiting for it.
    void deliverReply(const QByteArrayList& rawLines);
    // The connection failed or closed: partial replies are dropped.
    virtual void connectionProblem();
    // Sends a command line (CRLF added).
    void sendLine(const QByteArray& line);
    QCoro::Task<SmtpReply> readReply(std::chrono::milliseconds timeout);
    QCoro::Task<SmtpReply> command(QByteArray line);

private:
    QCoro::Task<SmtpReply> expect(QByteArray line, int code, const char* what);
    QCoro::Task<SmtpReply> transferData(QByteArray wire);
    QCoro::Task<SmtpReply> helo();
    static void checkAlive(const QPointer<SmtpClient>& self);

    net::Connection* connection_;
    SmtpLineSplitter splitter_;
    SmtpReplyAccumulator accumulator_;
    QList<SmtpReply> replies_;
    SmtpCapabilities capabilities_;
    SmtpReply greeting_;
    QString clientDomain_;
    std::chrono::milliseconds replyTimeout_{60000};
    std::chrono::milliseconds dataReplyTimeout_{600000};
    bool handedOver_ = false;
};

} // namespace wrenlow::mail::smtp
