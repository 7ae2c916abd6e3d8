/*
 * Builds parsed MIME messages from hand-written RFC 822 text for the HTML view tests: a single
 * text/html part, a single text/plain part, or a multipart/related body whose HTML is followed by
 * base64 inline parts. Each builder assembles the header block with CRLF line ends, appends the
 * body and hands the bytes to MimeMessage::parse. A PrintTo overload also makes QString values
 * readable in gtest assertion output.
 */
#pragma once

// Small RFC 822 messages for the document tests.

#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QString>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace wrenlow::test {

// The sender header is a parameter so tests can vary the From line, and the body is declared 8bit,
// so the HTML is carried as the UTF-8 of the given text.
inline mail::MessagePtr htmlMessage(const QString& html,
                                    const QString& from = QStringLiteral("Ann <ann@example.com>")) {
    const QString text = QStringLiteral("From: ") + from +
                         QStringLiteral("\r\nTo: me@example.org\r\nSubject: Test\r\n"
                                        "MIME-Version: 1.0\r\n"
                                        "Content-Type: text/html; charset=utf-8\r\n"
                                        "Content-Transfer-Encoding: 8bit\r\n\r\n") +
                         html;
    return mail::MimeMessage::parse(text.toUtf8());
}

// Same layout as htmlMessage, but with a fixed sender and no To header.
inline mail::MessagePtr plainMessage(const QString& body) {
    const QString text = QStringLiteral("From: ann@example.com\r\nSubject: Plain\r\n"
                                        "MIME-Version: 1.0\r\n"
                                        "Content-Type: text/plain; charset=utf-8\r\n"
                                        "Content-Transfer-Encoding: 8bit\r\n\r\n") +
                         body;
    return mail::MimeMessage::parse(text.toUtf8());
}

struct InlinePart {
    QByteArray contentId; // header value as written, e.g. "<Logo@Mail>"
    QByteArray mimeType;
    QByteArray bytes;
};

// multipart/related: the HTML, then one base64 part per inline image.
inline mail::MessagePtr relatedMessage(const QString& html, const QList<InlinePart>& parts) {
    QByteArray text = "From: Ann <ann@example.com>\r\nSubject: Images\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/related; boundary=\"b1\"\r\n\r\n"
                      "--b1\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\n";
    text += html.toUtf8();
    text += "\r\n";
    for (const InlinePart& part : parts) {
        text += "--b1\r\nContent-Type: " + part.mimeType +
                "\r\nContent-Transfer-Encoding: base64\r\nContent-ID: " + part.contentId +
                "\r\n\r\n" + part.bytes.toBase64() + "\r\n";
    }
    // The closing delimiter carries the trailing dashes that end the multipart body.
    text += "--b1--\r\n";
    return mail::MimeMessage::parse(text);
}

} // namespace wrenlow::test
