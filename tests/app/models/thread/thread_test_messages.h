/*
 * Helpers that make message records for tests from small RFC 822 texts. makeMessage writes only
 * the headers a MessageSpec asks for, parses the text with MimeMessage::parse, and then sets the
 * fields that come from the store rather than from headers. fixtureBytes and fixtureMessage read
 * saved message files from the source tree's fixture folder instead.
 */
#pragma once

// Builds message records for the thread and conversation-text tests from small RFC 822 texts.

#include "mail/mime/mime_message.h"

#include <QFile>
#include <QString>
#include <optional>

// Tests name only the fields they need; g++ 12 warns about the rest of a designated initializer.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace wrenlow::test {

// Each optional header is written whenever it is set, even to empty text, so a test can give a
// header that is present but blank. From, To and Cc are left out when empty.
struct MessageSpec {
    std::optional<QString> messageId;
    QString from;
    QString to;
    QString cc;
    std::optional<QString> subject;
    std::optional<QString> date;
    std::optional<QString> inReplyTo;
    std::optional<QString> references;
    std::optional<quint32> uid;
    std::optional<quint32> sequence;
    QString owner;
    // Set by default, so every record has a plain-text UTF-8 body unless a test gives another
    // type.
    QString contentType = QStringLiteral("text/plain; charset=utf-8");
    QString body;
    bool seen = true;
    bool flagged = false;
};

inline mail::MessagePtr parseMail(const QString& rfc822) {
    return mail::MimeMessage::parse(rfc822.toUtf8());
}

inline mail::MessagePtr makeMessage(const MessageSpec& spec) {
    QString text;
    // Adds one header line, ending in CRLF, to the text being built.
    auto header = [&text](const char* name, const QString& value) {
        text += QString::fromLatin1(name) + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    };
    if (spec.messageId) {
        header("Message-ID", *spec.messageId);
    }
    if (spec.date) {
        header("Date", *spec.date);
    }
    if (!spec.from.isEmpty()) {
        header("From", spec.from);
    }
    if (!spec.to.isEmpty()) {
        header("To", spec.to);
    }
    if (!spec.cc.isEmpty()) {
        header("Cc", spec.cc);
    }
    if (spec.subject) {
        header("Subject", *spec.subject);
    }
    if (spec.inReplyTo) {
        header("In-Reply-To", *spec.inReplyTo);
    }
    if (spec.references) {
        header("References", *spec.references);
    }
    // MIME-Version and Content-Type are always written; the blank line after them separates the
    // headers from the body.
    header("MIME-Version", QStringLiteral("1.0"));
    header("Content-Type", spec.contentType);
    text += QStringLiteral("\r\n") + spec.body;
    mail::MessagePtr message = parseMail(text);
    // UID and sequence are passed on as the spec holds them, set or unset; owner and flags are
    // always set.
    message->setUid(spec.uid);
    message->setSequenceId(spec.sequence);
    message->setOwnerId(spec.owner);
    message->setSeen(spec.seen);
    message->setFlagged(spec.flagged);
    return message;
}

// The path comes from WRENLOW_SOURCE_DIR, which the build must define. A missing or unreadable
// file gives empty bytes instead of an error, so the failure shows up in the test that parses
// them.
inline QByteArray fixtureBytes(const char* name) {
    QFile file(QStringLiteral(WRENLOW_SOURCE_DIR "/tests/fixtures/text/") +
               QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

inline mail::MessagePtr fixtureMessage(const char* name) {
    return mail::MimeMessage::parse(fixtureBytes(name));
}

} // namespace wrenlow::test
