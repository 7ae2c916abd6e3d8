#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace wrenlow::mail::pop3 {

struct Pop3Response {
    enum class Status { Ok, Err, Continuation };
    Status status = Status::Ok;
    QByteArray text; // the status line after "+OK " / "-ERR " / "+ "
    // Multi-line responses after +OK: the data lines, dot-unstuffed, each ending in CRLF.
    QByteArray body;

    bool ok() const { return status == Status::Ok; }
};

// Resumable, capped framing of POP3 responses (RFC 1939 §3). Bytes are fed as they arrive, in
// pieces of any size; `next` completes one response when its bytes are all there and otherwise
// keeps its progress, so feeding byte by byte costs no rescans. Bytes after a complete response
// stay buffered for the next one (pipelining, RFC 2449).
class Pop3ResponseReader {
public:
    struct Limits {
        qsizetype maxStatusLine = 16 * 1024;
        qsizetype maxDataLine = 16 * 1024 * 1024;
        qsizetype maxBody = 256 * 1024 * 1024;
    };

    Pop3ResponseReader() = default;
    explicit Pop3ResponseReader(Limits limits) : limits_(limits) {}

    void feed(QByteArrayView bytes);
    // The next complete response, or nothing yet. With `multiLine`, a +OK status is followed by
    // data lines up to a line holding a single "."; -ERR and "+ " are always one line.
    // Throws Pop3ProtocolError on a malformed status line or a size cap; the reader is then
    // unusable (the stream has no recoverable framing).
    std::optional<Pop3Response> next(bool multiLine);
    // Drops everything buffered (after STLS: nothing read in the clear is kept).
    void reset();

    qsizetype bufferedBytes() const { return buffer_.size() - pos_; }

private:
    std::optional<QByteArray> takeLine(qsizetype cap);
    [[noreturn]] void fail(const char* what);

    Limits limits_;
    QByteArray buffer_;
    qsizetype pos_ = 0;        // start of unconsumed bytes
    qsizetype searchFrom_ = 0; // where to look for the next LF
    bool haveStatus_ = false;
    bool failed_ = false;
    Pop3Response current_;
};

} // namespace wrenlow::mail::pop3
