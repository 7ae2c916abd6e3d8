#pragma once

#include "mail/net/connection.h"
#include "mail/pop3/pop3_response_reader.h"
#include "mail/pop3/pop3_types.h"
#include "mail/sasl/credentials.h"
#include "mail/sasl/sasl_client.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>

namespace wrenlow::mail::pop3 {

// A POP3 client (RFC 1939, CAPA RFC 2449, STLS RFC 2595, AUTH RFC 5034) on one connection.
// Commands run one at a time; await each before the next. A reply that does not come within the
// command time-out aborts the connection (the stream can no longer be trusted to line up).
//
// Errors: net::ConnectionError and subclasses, Pop3ProtocolError, Pop3CommandError (-ERR),
// sasl::AuthenticationError (login refused).
class Pop3Client : public QObject {
    Q_OBJECT
public:
    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    // Connects, reads the greeting and CAPA; with Security::StartTls upgrades with STLS and asks
    // CAPA again. STLS required but not offered fails before anything else is sent.
    QCoro::Task<> connectToServer(net::Endpoint endpoint);
    // Logs in: XOAUTH2 for OAuth credentials (one retry with a refreshed token), AUTH PLAIN when
    // CAPA offers it, otherwise USER/PASS. CAPA is asked again afterwards.
    QCoro::Task<> login(sasl::Credentials credentials);

    QCoro::Task<Pop3Capabilities> capa();
    QCoro::Task<> stls();
    QCoro::Task<> user(const QString& name);
    QCoro::Task<> pass(const QString& password);
    QCoro::Task<> authenticate(sasl::Mechanism mechanism, const QString& user,
                               const QString& secret);
    QCoro::Task<Pop3Stat> stat();
    QCoro::Task<QList<Pop3MessageInfo>> list(); // sizes only
    QCoro::Task<qint64> list(int number);
    QCoro::Task<QList<Pop3MessageInfo>> uidl(); // uids only
    QCoro::Task<QByteArray> uidl(int number);
    QCoro::Task<QByteArray> top(int number, int lines); // header + `lines` body lines, CRLF
    QCoro::Task<QByteArray> retr(int number);           // the whole message, CRLF, unstuffed
    QCoro::Task<> dele(int number);
    QCoro::Task<> rset();
    QCoro::Task<> noop();
    // Ends the session (deletions take effect, RFC 1939 §6) and closes the connection, also when
    // QUIT fails.
    QCoro::Task<> quit();

    // Newest-first paging: `newestPage` gives the `pageSize` highest message numbers with their
    // UIDL and size; `olderPage` continues from a page's `nextNumber`. Messages marked deleted in
    // this session are left out.
    QCoro::Task<Pop3Page> newestPage(int pageSize);
    QCoro::Task<Pop3Page> olderPage(int fromNumber, int pageSize);

    // Closes at once, without QUIT (nothing marked deleted is removed).
    void disconnectFromServer();

    const Pop3Capabilities& capabilities() const { return capabilities_; }
    const QByteArray& greeting() const { return greeting_; }
    bool isConnected() const { return connection_->isOpen(); }
    bool isEncrypted() const { return connection_->isEncrypted(); }
    net::Connection* connection() const { return connection_; }
    void setCommandTimeout(std::chrono::milliseconds timeout) { commandTimeout_ = timeout; }
    void setLimits(Pop3ResponseReader::Limits limits) { reader_ = Pop3ResponseReader(limits); }

Q_SIGNALS:
    void lost(const QString& reason);

private:
    QCoro::Task<Pop3Response> readResponse(bool multiLine);
    // Sends `line` + CRLF and reads the reply; -ERR becomes Pop3CommandError.
    QCoro::Task<Pop3Response> command(QByteArray line, bool multiLine = false);
    QCoro::Task<Pop3Response> commandAllowingErr(QByteArray line, bool multiLine = false);
    QCoro::Task<Pop3Page> page(int highest, int total, int pageSize);
    QCoro::Task<> loginWithToken(QString user, QString token);
    static void checkAlive(const QPointer<Pop3Client>& self);
    [[noreturn]] void throwCommandError(const QByteArray& command, const Pop3Response& r) const;

    net::Connection* connection_;
    Pop3ResponseReader reader_;
    Pop3Capabilities capabilities_;
    QByteArray greeting_;
    int deletedInSession_ = 0; // DELE does not renumber, but STAT stops counting deleted ones
    std::chrono::milliseconds commandTimeout_{30000};
};

} // namespace wrenlow::mail::pop3
