/*
 * Produces seeded, repeatable benchmark mail and the shared failure and helper-program plumbing
 * for the benchmarks. CorpusGenerator keeps one Mersenne Twister, and message, corpus and envelope
 * all draw from it. The bytes therefore depend on the seed and on the order and number of earlier
 * calls, not just on the index passed in. Index-derived parts (addresses, display names, dates)
 * stay fixed per index. Kinds, tokens, subjects and filler words come from the shared stream.
 */
#pragma once

// Deterministic corpus of realistic messages for benchmarks: a mix of charsets (UTF-8,
// Latin-1, windows-1252, KOI8-R, Shift_JIS, ISO-2022-JP), single parts, multipart/alternative
// with HTML, inline images and attachments; about 10 KB each. The same seed gives the same
// bytes on every machine.

#include "mail/mime/mail_envelope.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace wrenlow::bench {

// A benchmark whose corpus, server or peer did not do its work stops with one clear line and
// a non-zero status: a figure measured over nothing is worse than none.
[[noreturn]] inline void benchFailed(const char* program, const QString& why) {
    // Flushing stdout first keeps any benchmark lines still in its buffer ahead of the failure
    // line on a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: FAILED: %s\n", program, why.toLocal8Bit().constData());
    std::exit(2);
}

// The helper programs are copied next to the benchmark programs by the build, so they are
// found from whatever folder a benchmark is started.
inline QString benchHelper(const QString& name) {
    // applicationDirPath needs a live QCoreApplication, so this is only valid after one has been
    // constructed.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Runs bench/corpus_fill with `arguments`; the benchmark fails when it cannot be started,
// crashes or reports an error (it checks itself that the server indexed every message).
inline void runCorpusFill(const char* program, const QStringList& arguments) {
    const QString fill = benchHelper(QStringLiteral("corpus_fill"));
    if (!QFileInfo(fill).isExecutable()) {
        benchFailed(program, QStringLiteral("corpus_fill not found at ") + fill);
    }
    QProcess process;
    // The helper's output goes straight to this process's stdout and stderr, so its own error
    // lines appear in the benchmark log.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(fill, arguments);
    if (!process.waitForStarted(-1)) {
        benchFailed(program, QStringLiteral("corpus_fill did not start: ") + process.errorString());
    }
    // The wait has no time limit: a corpus_fill that hangs makes the benchmark hang rather than
    // fail.
    process.waitForFinished(-1);
    // A crash reports CrashExit even when the exit code reads 0, so both conditions are checked.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        benchFailed(program,
                    QStringLiteral("corpus_fill failed (exit %1)").arg(process.exitCode()));
    }
}

class CorpusGenerator {
public:
    // rng_ is the generator's only state. Two generators with the same seed give equal messages
    // only when they are called in the same sequence.
    explicit CorpusGenerator(quint32 seed = 20261215) : rng_(seed) {}

    // One message of roughly `targetBytes`.
    QByteArray message(int index, int targetBytes = 10 * 1024) {
        // pick(6) yields 0 to 5. Cases 2 and 3 share the alternative layout and 5 falls to
        // default, so text plus HTML is drawn twice as often as each other layout.
        const int kind = pick(6);
        QByteArray out;
        out += "Return-Path: <" + address(index) + ">\r\n";
        out += "Received: from mx" + QByteArray::number(pick(50)) +
               ".example.net (mx.example.net [192.0.2." + QByteArray::number(pick(250)) +
               "])\r\n\tby mail.example.org with ESMTPS id " + token(12) +
               "\r\n\tfor <me@example.org>; " + date(index) + "\r\n";
        out += "From: " + displayName(index) + " <" + address(index) + ">\r\n";
        out += "To: Me <me@example.org>";
        // pick(3) adds 0 to 2 extra recipients, taken from index+2 and index+1 when two are drawn.
        for (int i = pick(3); i > 0; --i) {
            out += ", " + displayName(index + i) + " <" + address(index + i) + ">";
        }
        out += "\r\n";
        if (pick(3) == 0) {
            out += "Cc: " + address(index + 7) + "\r\n";
        }
        out += "Subject: " + subject(index) + "\r\n";
        out += "Date: " + date(index) + "\r\n";
        out += "Message-ID: <" + token(16) + "@example.net>\r\n";
        if (pick(2) == 0) {
            const QByteArray parent = "<" + token(16) + "@example.net>";
            // The second References line begins with a space, making it a folded continuation of
            // the same header.
            out += "In-Reply-To: " + parent + "\r\nReferences: <" + token(16) +
                   "@example.net>\r\n " + parent + "\r\n";
        }
        out += "MIME-Version: 1.0\r\n";
        out += "X-Mailer: Bench Mailer " + QByteArray::number(pick(9)) + ".0\r\n";

        // A third of the target goes to the text parts; for the default 10240 bytes that is 3413.
        const int textBytes = targetBytes / 3;
        switch (kind) {
        case 0: // single text/plain, Latin-1 quoted-printable
            out += "Content-Type: text/plain; charset=iso-8859-1\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
            // The remaining budget can be negative if the headers alone pass the target; latin1Qp
            // then still returns at least 64 bytes through qMax.
            out += latin1Qp(targetBytes - out.size());
            break;
        case 1: // single text/plain UTF-8 8bit
            out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
                   "8bit\r\n\r\n";
            out += utf8Text(targetBytes - out.size());
            break;
        case 2: // alternative text + HTML
        case 3: {
            const QByteArray b = "alt-" + token(10);
            out += "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n";
            out += "--" + b +
                   "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                   utf8Qp(textBytes) + "\r\n";
            out += "--" + b +
                   "\r\nContent-Type: text/html; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                   html(targetBytes - out.size() - 200) + "\r\n--" + b + "--\r\n";
            break;
        }
        case 4: { // mixed: alternative + attachment
            const QByteArray m = "mix-" + token(10);
            const QByteArray b = "alt-" + token(10);
            out += "Content-Type: multipart/mixed; boundary=\"" + m + "\"\r\n\r\n";
            out += "--" + m + "\r\nContent-Type: multipart/alternative; boundary=\"" + b +
                   "\"\r\n\r\n";
            out += "--" + b +
                   "\r\nContent-Type: text/plain; charset=windows-1252\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                   cp1252Text(textBytes / 2) + "\r\n";
            out += "--" + b + "\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n" +
                   html(textBytes / 2) + "\r\n--" + b + "--\r\n";
            out += "--" + m +
                   "\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
                   "Content-Disposition: attachment; filename*=UTF-8''Pr%C3%BCfbericht.pdf\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   base64Block(targetBytes - out.size() - 100) + "--" + m + "--\r\n";
            break;
        }
        // Reached for kind 5. With the default target the Japanese sentence is repeated 3413 / 40
        // = 85 times.
        default: { // related HTML with an inline image, Japanese text
            const QByteArray r = "rel-" + token(10);
            out += "Content-Type: multipart/related; boundary=\"" + r + "\"\r\n\r\n";
            out += "--" + r +
                   "\r\nContent-Type: text/html; charset=iso-2022-jp\r\n"
                   "Content-Transfer-Encoding: 7bit\r\n\r\n<html><body><p>" +
                   QString(QStringLiteral("日本語のメッセージです。"))
                       .repeated(textBytes / 40)
                       .toUtf8() +
                   "</p><img src=\"cid:img1@example.net\"></body></html>\r\n";
            out += "--" + r +
                   "\r\nContent-Type: image/png\r\nContent-ID: <img1@example.net>\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   base64Block(targetBytes - out.size() - 100) + "--" + r + "--\r\n";
            break;
        }
        }
        return out;
    }

    // Messages are numbered from 0. A second call on the same generator continues the stream and
    // returns different bytes.
    QList<QByteArray> corpus(int count, int targetBytes = 10 * 1024) {
        QList<QByteArray> out;
        out.reserve(count);
        for (int i = 0; i < count; ++i) {
            out.append(message(i, targetBytes));
        }
        return out;
    }

    // The ENVELOPE an IMAP server would report for a typical message.
    mail::MailEnvelope envelope(int index) {
        mail::MailEnvelope e;
        e.date = date(index);
        e.subject = subject(index);
        e.from = {{displayName(index), address(index)}};
        e.to = {{"Me", "me@example.org"}};
        if (pick(3) == 0) {
            e.cc = {{"", address(index + 3)}};
        }
        e.messageId = "<" + token(16) + "@example.net>";
        if (pick(2) == 0) {
            e.inReplyTo = "<" + token(16) + "@example.net>";
        }
        return e;
    }

private:
    // Returns 0 to n-1; n must be positive, since n of 0 divides by zero.
    int pick(int n) { return int(rng_() % quint32(n)); }

    QByteArray token(int length) {
        // pick(36) never reaches the terminating NUL at position 36.
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        QByteArray out;
        for (int i = 0; i < length; ++i) {
            out += alphabet[pick(36)];
        }
        return out;
    }

    QByteArray address(int index) {
        // Addresses repeat every 997 indices, so indices 5 and 1002 share a sender.
        return "user" + QByteArray::number(index % 997) + "@example.net";
    }

    QByteArray displayName(int index) {
        // Cycles every five indices through fixed header forms: encoded words in several charsets,
        // a quoted name containing a comma, and plain ASCII.
        switch (index % 5) {
        case 0:
            return "=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?=";
        case 1:
            return "\"Doe, Jane\"";
        case 2:
            return "=?KOI8-R?B?8NLJ18XU?=";
        case 3:
            return "=?ISO-8859-1?Q?Fran=E7ois?=";
        default:
            return "Alex Smith";
        }
    }

    QByteArray subject(int index) {
        // The form is random; index only fills in the numbers.
        switch (pick(6)) {
        case 0:
            return "=?UTF-8?Q?Quartalsbericht_f=C3=BCr_Q" + QByteArray::number(index % 4 + 1) +
                   "?=";
        case 1:
            return "Re: =?windows-1252?Q?=93Budget=94_review?= " + QByteArray::number(index);
        case 2:
            return "=?KOI8-R?B?8NLJ18XUIM3J0g==?=";
        case 3:
            return "=?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=";
        case 4:
            return "=?Shift_JIS?B?k/qWe4zqgsyMj5a8?=";
        default:
            return "Weekly status update #" + QByteArray::number(index);
        }
    }

    QByteArray date(int index) {
        static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        static const char* zones[] = {"+0000", "-0500", "+0100", "+0900", "GMT", "-0800 (PST)"};
        // Each field comes from the index on its own, so weekday and day need not agree. Index 30
        // gives "Wed, 3 Jul 2022 06:30:07 +0000".
        return QByteArray(days[index % 7]) + ", " + QByteArray::number(index % 28 + 1) + " " +
               months[index % 12] + " 20" + QByteArray::number(20 + index % 7) + " " +
               QByteArray::number(index % 24).rightJustified(2, '0') + ":" +
               QByteArray::number(index % 60).rightJustified(2, '0') + ":07 " + zones[index % 6];
    }

    QByteArray words(int bytes, const QList<QByteArray>& vocabulary) {
        QByteArray out;
        int column = 0;
        // The loop ends after the first word that reaches the budget, so output can run over by
        // one word and its separator. column counts bytes, so multibyte words wrap earlier.
        while (out.size() < bytes) {
            const QByteArray& word = vocabulary[pick(int(vocabulary.size()))];
            out += word;
            column += int(word.size()) + 1;
            if (column > 66) {
                out += "\r\n";
                column = 0;
            } else {
                out += ' ';
            }
        }
        return out;
    }

    QByteArray utf8Text(int bytes) {
        // qMax keeps at least 64 bytes even when the caller's remaining budget is zero or
        // negative.
        return words(qMax(bytes, 64), {"Grüße", "aus", "Köln", "meeting", "the", "report", "—",
                                       "naïve", "café", "Привет", "budget", "€", "schedule", "déjà",
                                       "vu", "and", "please", "review"});
    }
    QByteArray cp1252Text(int bytes) {
        // The literal is split after \x80 because a hex escape would otherwise swallow the
        // following digits 1, 0 and 0.
        return words(qMax(bytes, 64), {"\x93quoted\x94", "caf\xe9", "na\xefve",
                                       "\x80"
                                       "100",
                                       "the", "report", "meeting", "notes", "r\xe9sum\xe9"});
    }
    QByteArray latin1Qp(int bytes) {
        // The words are already quoted-printable escapes, so the text is emitted as it stands.
        return words(qMax(bytes, 64), {"Gr=FC=DFe", "K=F6ln", "caf=E9", "the", "meeting", "report",
                                       "=E0", "bient=F4t", "notes", "soon"});
    }
    QByteArray utf8Qp(int bytes) {
        return words(qMax(bytes, 64), {"Gr=C3=BC=C3=9Fe", "K=C3=B6ln", "caf=C3=A9", "the",
                                       "meeting", "report", "=E2=80=94", "notes", "soon"});
    }
    QByteArray html(int bytes) {
        QByteArray out = "<html><head><style>p{margin:0}</style></head><body><table><tr><td>";
        // Each paragraph draws 8 values for its link token, which advances the shared stream.
        while (out.size() < bytes) {
            out += "<p>Hello <b>there</b>, the <a href=\"https://example.com/" + token(8) +
                   "\">report</a> is ready.</p>\r\n";
        }
        return out + "</td></tr></table></body></html>";
    }
    QByteArray base64Block(int bytes) {
        QByteArray raw;
        // At least 75 raw bytes, from a floor of 100 times 3/4. char() keeps the low 8 bits of
        // each draw.
        for (int i = 0; i < qMax(bytes, 100) * 3 / 4; ++i) {
            raw += char(rng_());
        }
        QByteArray encoded = raw.toBase64();
        QByteArray out;
        // Every line, the last included, ends in CRLF, so the boundary that callers append starts
        // on its own line.
        for (qsizetype i = 0; i < encoded.size(); i += 76) {
            out += encoded.mid(i, 76) + "\r\n";
        }
        return out;
    }

    std::mt19937 rng_;
};

} // namespace wrenlow::bench
