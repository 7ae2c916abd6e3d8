#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

namespace wrenlow::mail::pop3 {

// What CAPA (RFC 2449) announced. A server without CAPA gives an empty set.
struct Pop3Capabilities {
    QByteArrayList lines; // as sent, for diagnostics
    QByteArrayList saslMechanisms;
    bool hasSaslLine = false;
    bool stls = false;
    bool top = false;
    bool uidl = false;
    bool user = false;
    bool pipelining = false;

    static Pop3Capabilities parse(const QByteArray& capaBody);
    bool offersSasl(const char* mechanism) const;
};

struct Pop3Stat {
    int count = 0;
    qint64 size = 0;
};

struct Pop3MessageInfo {
    int number = 0;  // message number in this session (1 = oldest)
    qint64 size = 0; // octets as LIST reports them
    QByteArray uid;  // UIDL's unique id; empty when the server has none
};

// One page of messages, newest first. `nextNumber` is the highest message number of the next
// older page, 0 when there is none.
struct Pop3Page {
    QList<Pop3MessageInfo> messages;
    int total = 0;
    int nextNumber = 0;
    bool exhausted() const { return nextNumber < 1; }
};

} // namespace wrenlow::mail::pop3
