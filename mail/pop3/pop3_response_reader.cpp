/*
 * Frames POP3 responses from a growing byte buffer. feed appends raw bytes, takeLine cuts one
 * LF-ended line at the read position under a length cap, and next turns a status line into a
 * Pop3Response, plus, for a multi-line +OK, the data lines up to a lone dot. Progress between
 * calls lives in pos_, searchFrom_, haveStatus_ and current_, so a partial response resumes where
 * it stopped. Any framing error sets failed_ and throws, and every later next throws too until
 * reset clears all state.
 */
#include "mail/pop3/pop3_response_reader.h"

#include "mail/pop3/pop3_errors.h"

namespace wrenlow::mail::pop3 {

void Pop3ResponseReader::feed(QByteArrayView bytes) {
    buffer_.append(bytes.data(), bytes.size());
}

void Pop3ResponseReader::reset() {
    buffer_.clear();
    pos_ = 0;
    searchFrom_ = 0;
    haveStatus_ = false;
    failed_ = false;
    current_ = {};
}

void Pop3ResponseReader::fail(const char* what) {
    failed_ = true;
    throw Pop3ProtocolError(
        QStringLiteral("The POP3 server sent an invalid response (%1)").arg(QLatin1String(what)));
}

std::optional<QByteArray> Pop3ResponseReader::takeLine(qsizetype cap) {
    // Starting at searchFrom_ skips bytes already scanned without finding an LF, so feeding one
    // byte at a time does not rescan the partial line.
    const qsizetype eol = buffer_.indexOf('\n', std::max(searchFrom_, pos_));
    if (eol < 0) {
        searchFrom_ = buffer_.size();
        // An unfinished line is capped too, so a peer that never sends LF cannot make the pending
        // bytes grow past the cap.
        if (buffer_.size() - pos_ > cap) {
            fail("line too long");
        }
        return std::nullopt;
    }
    qsizetype end = eol;
    // A CR is dropped only right before the LF, so a bare LF also ends a line; end > pos_ keeps an
    // empty line from reading the byte before it.
    if (end > pos_ && buffer_.at(end - 1) == '\r') {
        --end;
    }
    if (end - pos_ > cap) {
        fail("line too long");
    }
    QByteArray line = buffer_.mid(pos_, end - pos_);
    pos_ = eol + 1;
    searchFrom_ = pos_;
    // Compact once the consumed head dominates, so long multi-line reads stay linear.
    if (pos_ > 64 * 1024 && pos_ * 2 > buffer_.size()) {
        // For example, with pos_ at 70000 in a 120000-byte buffer, the 70000 consumed bytes go,
        // and searchFrom_ and pos_ shift down by the same amount.
        buffer_.remove(0, pos_);
        searchFrom_ -= pos_;
        pos_ = 0;
    }
    return line;
}

std::optional<Pop3Response> Pop3ResponseReader::next(bool multiLine) {
    // Framing is lost after a failure, so only reset makes the reader usable again.
    if (failed_) {
        fail("after an earlier error");
    }
    if (!haveStatus_) {
        std::optional<QByteArray> line = takeLine(limits_.maxStatusLine);
        if (!line) {
            return std::nullopt;
        }
        Pop3Response response;
        // Matches the word in any case, but only when a space or the end of the line follows it.
        // "+OKAY" is rejected, "+OK 2 320" gives text "2 320", and a bare "+OK" gives empty text.
        auto startsWithWord = [&](QByteArrayView word) {
            return line->size() >= word.size() &&
                   QByteArrayView(*line).first(word.size()).compare(word, Qt::CaseInsensitive) ==
                       0 &&
                   (line->size() == word.size() || line->at(word.size()) == ' ');
        };
        if (startsWithWord("+OK")) {
            response.status = Pop3Response::Status::Ok;
            response.text = line->mid(4);
        } else if (startsWithWord("-ERR")) {
            response.status = Pop3Response::Status::Err;
            response.text = line->mid(5);
        } else if (startsWithWord("+")) {
            response.status = Pop3Response::Status::Continuation;
            response.text = line->mid(2);
        } else {
            fail("bad status line");
        }
        // Single-line replies, -ERR and continuations return here and leave haveStatus_ false.
        if (!multiLine || !response.ok()) {
            return response;
        }
        // The status is parked so that a later call, after more bytes arrive, resumes with the
        // data lines.
        current_ = std::move(response);
        haveStatus_ = true;
    }
    for (;;) {
        std::optional<QByteArray> line = takeLine(limits_.maxDataLine);
        if (!line) {
            return std::nullopt;
        }
        // Only a lone dot ends the body; ".." is a stuffed line and falls through to the
        // unstuffing below.
        if (*line == ".") {
            haveStatus_ = false;
            return std::exchange(current_, Pop3Response());
        }
        // RFC 1939 §3: a line starting with the termination octet is byte-stuffed.
        const qsizetype skip = line->startsWith('.') ? 1 : 0;
        // Counts the stuffed length plus the CRLF that will be appended; going over maxBody throws
        // rather than truncating.
        if (current_.body.size() + line->size() + 2 > limits_.maxBody) {
            fail("response too large");
        }
        current_.body.append(line->constData() + skip, line->size() - skip);
        current_.body.append("\r\n", 2);
    }
}

} // namespace wrenlow::mail::pop3
