#pragma once

#include "app/services/compose_persistence/saved_draft.h"
#include "mail/mime/mime_message.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace wrenlow::app {

// The five texts of a composer, in the order drafts and the change test use.
struct ComposeFields {
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString body;

    QStringList texts() const { return {to, cc, bcc, subject, body}; }
    bool operator==(const ComposeFields&) const = default;
};

// What preparation gives a composer: its fields, attachments, quotation and where the cursor
// and focus go.
struct PreparedCompose {
    enum class Cursor { bodyStart, bodyEnd };

    ComposeFields fields;
    QStringList attachmentPaths;
    std::optional<QString> quotedText;
    bool showCcBcc = false;
    Cursor cursor = Cursor::bodyEnd;
    bool focusBody = false; // else the To field
};

using FileExists = std::function<bool(const QString& path)>;
// QFileInfo::exists on a regular file.
bool attachableFileExists(const QString& path);

// The message's plain text, decoded safely and trimmed, when it is not empty; otherwise its
// bubble text.
QString bubbleTextFull(const mail::MimeMessage& message);

// "Mar 4, 2025, 3:07 PM" (United States English) in `zone`; empty without a date.
QString composerDateText(const std::optional<QDateTime>& date,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

// "Re: " / "Fwd: " before the subject unless it already begins with "re:" / "fwd:" in any
// case.
QString replySubject(const QString& subject);
QString forwardSubject(const QString& subject);

// The reply's recipient addresses: the first Reply-To address, else the first From address;
// for reply all also every To and Cc address, then every address equal (ignoring case) to
// `ownAddress` removed and repeats dropped; when nothing is left, the first reply address.
QStringList replyRecipients(const mail::MimeMessage& source, bool replyAll,
                            const QString& ownAddress);

// "On <date>, <sender> wrote:" and the quoted body with "> " before each line.
QString replyQuotation(const mail::MimeMessage& source, const QString& dateText);
// The forwarded block: the separator line, From, Date, Subject and To lines, an empty line and
// the body.
QString forwardQuotation(const mail::MimeMessage& source, const QString& dateText);

PreparedCompose prepareDraft(const SavedDraft& draft, const FileExists& exists);
PreparedCompose prepareNewMessage(const std::optional<QString>& to,
                                  const std::optional<QString>& cc,
                                  const std::optional<QString>& bcc,
                                  const std::optional<QString>& subject,
                                  const std::optional<QString>& body,
                                  const QStringList& attachmentPaths, const FileExists& exists);
PreparedCompose prepareReply(const mail::MimeMessage& source, bool replyAll,
                             const QString& ownAddress,
                             const QTimeZone& zone = QTimeZone::systemTimeZone());
PreparedCompose prepareForward(const mail::MimeMessage& source,
                               const QTimeZone& zone = QTimeZone::systemTimeZone());

// Whether a composer holds something worth keeping: at least one attachment, or texts that
// differ from the baseline (another count of texts counts as different).
bool composerDraftChanged(const QStringList& baseline, const QStringList& current,
                          int attachmentCount);

} // namespace wrenlow::app
