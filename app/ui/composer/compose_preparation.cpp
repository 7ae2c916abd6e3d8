/*
 * Turns a saved draft, launch parameters, or a message being replied to or forwarded into a
 * PreparedCompose: the five field texts, the attachment paths that still exist, a quotation kept
 * apart from the body, and where the cursor and focus go. The reply and forward paths build
 * subjects, recipient lists and quotations from the source message, with the date formatted once
 * and handed to the quotation builders. composerDraftChanged compares texts against a baseline to
 * decide whether a composer holds anything worth keeping.
 */
#include "app/ui/composer/compose_preparation.h"

#include "app/models/thread/conversation_text.h"
#include "app/models/thread/mailbox_address.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace wrenlow::app {

namespace {

// Both sides are trimmed and lowercased, so for "Re: " the test is "re:". "RE: Lunch" and
// "re:lunch" come back unchanged with their own spacing, while "Lunch" becomes "Re: Lunch".
QString prefixedUnlessPresent(const QString& subject, const QString& prefix) {
    const QString lowered = prefix.trimmed().toLower(); // "re:" / "fwd:"
    if (subject.trimmed().toLower().startsWith(lowered)) {
        return subject;
    }
    return prefix + subject;
}

// Keeps the order of `paths` and any duplicates; paths for which `exists` returns false are
// dropped without notice.
QStringList existingPaths(const QStringList& paths, const FileExists& exists) {
    QStringList out;
    for (const QString& path : paths) {
        if (exists(path)) {
            out.append(path);
        }
    }
    return out;
}

// "Name <address>" for a named sender, the bare address otherwise.
QString senderLine(const mail::MimeMessage& source) {
    const QList<mail::MailAddress> from = source.from();
    if (from.isEmpty()) {
        return QString();
    }
    // Only the first From address is used, and a name that is empty after trimming falls back to
    // the bare address.
    const QString name = from.first().name.trimmed();
    const QString email = from.first().email.trimmed();
    return name.isEmpty() ? email : name + QStringLiteral(" <") + email + QLatin1Char('>');
}

} // namespace

bool attachableFileExists(const QString& path) {
    const QFileInfo info(path);
    // A directory exists but is rejected here, because only regular files can be attached.
    return info.exists() && info.isFile();
}

QString bubbleTextFull(const mail::MimeMessage& message) {
    // Plain text that is only whitespace counts as none and falls through to bubbleText.
    if (const std::optional<QString> plain = decodePlainTextSafely(message)) {
        const QString trimmed = plain->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    return bubbleText(message);
}

QString composerDateText(const std::optional<QDateTime>& date, const QTimeZone& zone) {
    if (!date || !date->isValid()) {
        return QString();
    }
    // Built once and reused, so month names and AM/PM stay English whatever the system locale is.
    // The instant is converted to `zone` before formatting.
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(date->toTimeZone(zone), QStringLiteral("MMM d, yyyy, h:mm AP"));
}

QString replySubject(const QString& subject) {
    return prefixedUnlessPresent(subject, QStringLiteral("Re: "));
}

QString forwardSubject(const QString& subject) {
    return prefixedUnlessPresent(subject, QStringLiteral("Fwd: "));
}

QStringList replyRecipients(const mail::MimeMessage& source, bool replyAll,
                            const QString& ownAddress) {
    // Worked case, reply all: there is no Reply-To, From is alice@x, To is me@x and bob@x, Cc is
    // BOB@x, and the own address is me@x. The list becomes alice@x, me@x, bob@x, BOB@x. Filtering
    // drops me@x, and drops BOB@x as a repeat of bob@x, leaving alice@x, bob@x.
    const QList<mail::MailAddress> replyTo = source.replyTo();
    const QList<mail::MailAddress> from = source.from();
    QString first;
    if (!replyTo.isEmpty()) {
        first = replyTo.first().email.trimmed();
    } else if (!from.isEmpty()) {
        first = from.first().email.trimmed();
    }
    QStringList recipients;
    if (!first.isEmpty()) {
        recipients.append(first);
    }
    // A plain reply returns before the own-address filter, so replying to one's own message
    // addresses it back to oneself. With no Reply-To and no From the result is empty.
    if (!replyAll) {
        return recipients;
    }
    for (const mail::MailAddress& address : source.to() + source.cc()) {
        recipients.append(address.email.trimmed());
    }
    const QString own = ownAddress.trimmed();
    QStringList kept;
    for (const QString& address : std::as_const(recipients)) {
        if (address.isEmpty() ||
            (!own.isEmpty() && address.compare(own, Qt::CaseInsensitive) == 0)) {
            continue;
        }
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const QString& k) {
            return k.compare(address, Qt::CaseInsensitive) == 0;
        });
        if (!repeated) {
            kept.append(address);
        }
    }
    // Reached when every address was empty or the own address. The first reply address is put back
    // even when it equals `ownAddress`.
    if (kept.isEmpty() && !first.isEmpty()) {
        kept.append(first);
    }
    return kept;
}

QString replyQuotation(const mail::MimeMessage& source, const QString& dateText) {
    const QString sender = fromDisplay(source);
    const QString attribution = dateText.isEmpty()
                                    ? sender + QStringLiteral(" wrote:")
                                    : QStringLiteral("On ") + dateText + QStringLiteral(", ") +
                                          sender + QStringLiteral(" wrote:");
    QString body = bubbleTextFull(source);
    // The "\r\n" pass must run before the lone "\r" pass, or each Windows line end would become
    // two newlines and double the quoted lines.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList quoted;
    // Every line gets "> ", including empty lines and a trailing empty line.
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        quoted.append(QStringLiteral("> ") + line);
    }
    return attribution + QLatin1Char('\n') + quoted.join(QLatin1Char('\n'));
}

QString forwardQuotation(const mail::MimeMessage& source, const QString& dateText) {
    QStringList to;
    // Only the To addresses are listed, bare and without names; Cc is not shown. An empty
    // `dateText` leaves the line as "Date: ".
    for (const mail::MailAddress& address : source.to()) {
        to.append(address.email.trimmed());
    }
    const QStringList lines{
        QStringLiteral("---------- Forwarded message ----------"),
        QStringLiteral("From: ") + senderLine(source),
        QStringLiteral("Date: ") + dateText,
        QStringLiteral("Subject: ") + source.subject(),
        QStringLiteral("To: ") + to.join(QStringLiteral(", ")),
        QString(),
        bubbleTextFull(source),
    };
    return lines.join(QLatin1Char('\n'));
}

PreparedCompose prepareDraft(const SavedDraft& draft, const FileExists& exists) {
    PreparedCompose prepared;
    prepared.fields = {draft.to, draft.cc, draft.bcc, draft.subject, draft.body};
    // Missing attachment files are dropped, and the cursor goes to the end so typing continues the
    // saved text. focusBody stays false here; applyPrepared sends a reopened draft to the body
    // itself.
    prepared.attachmentPaths = existingPaths(draft.attachmentPaths, exists);
    prepared.showCcBcc = !draft.cc.isEmpty() || !draft.bcc.isEmpty();
    prepared.cursor = PreparedCompose::Cursor::bodyEnd;
    return prepared;
}

PreparedCompose prepareNewMessage(const std::optional<QString>& to,
                                  const std::optional<QString>& cc,
                                  const std::optional<QString>& bcc,
                                  const std::optional<QString>& subject,
                                  const std::optional<QString>& body,
                                  const QStringList& attachmentPaths, const FileExists& exists) {
    PreparedCompose prepared;
    // Absent values become empty strings. The Cc/Bcc rows open only when one of them is given.
    prepared.fields = {to.value_or(QString()), cc.value_or(QString()), bcc.value_or(QString()),
                       subject.value_or(QString()), body.value_or(QString())};
    prepared.attachmentPaths = existingPaths(attachmentPaths, exists);
    prepared.showCcBcc = !prepared.fields.cc.isEmpty() || !prepared.fields.bcc.isEmpty();
    // With recipients already given, the body is where the user goes on.
    prepared.focusBody = !prepared.fields.to.trimmed().isEmpty();
    prepared.cursor = PreparedCompose::Cursor::bodyEnd;
    return prepared;
}

PreparedCompose prepareReply(const mail::MimeMessage& source, bool replyAll,
                             const QString& ownAddress, const QTimeZone& zone) {
    // Cc, Bcc and the body stay empty. The quotation is carried in quotedText, apart from the
    // body, and the cursor starts at the top of the body.
    PreparedCompose prepared;
    prepared.fields.to = replyRecipients(source, replyAll, ownAddress).join(QStringLiteral(", "));
    prepared.fields.subject = replySubject(source.subject());
    prepared.quotedText = replyQuotation(source, composerDateText(source.date(), zone));
    prepared.cursor = PreparedCompose::Cursor::bodyStart;
    prepared.focusBody = true;
    return prepared;
}

PreparedCompose prepareForward(const mail::MimeMessage& source, const QTimeZone& zone) {
    // To is left empty and focusBody stays false, so the composer focuses the To field.
    PreparedCompose prepared;
    prepared.fields.subject = forwardSubject(source.subject());
    prepared.quotedText = forwardQuotation(source, composerDateText(source.date(), zone));
    prepared.cursor = PreparedCompose::Cursor::bodyStart;
    return prepared;
}

bool composerDraftChanged(const QStringList& baseline, const QStringList& current,
                          int attachmentCount) {
    // Any attachment counts as a change even when the texts are unchanged. Otherwise texts are
    // compared position by position, exactly and case-sensitively.
    if (attachmentCount >= 1 || baseline.size() != current.size()) {
        return true;
    }
    for (qsizetype i = 0; i < baseline.size(); ++i) {
        if (baseline.at(i) != current.at(i)) {
            return true;
        }
    }
    return false;
}

} // namespace wrenlow::app
