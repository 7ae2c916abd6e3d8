#pragma once

#include "mail/mime/body_part.h"
#include "mail/mime/mime_message.h"
#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace wrenlow::app {

// Size limits of automatic body downloads.
inline constexpr qint64 kAutomaticBodyDownloadLimit = 26214400; // 25 MiB, whole-message cap
inline constexpr qint64 kTextPartBudget = 18874368;             // 18 MiB, text parts of a partial
inline constexpr int kBodyFetchBatchSize = 10;

// A body was not downloaded because of the size limits; the text is shown to the user.
class MailBodyDownloadRefused : public Error {
public:
    using Error::Error;
    static QString popSizeUnknownText();
    static QString popTooLargeText();
    static QString noTextBodyText();
    static QString undecodableText();
};

// "uid:<UID>", else "sequence:<seq>", else "sequence:-1": matches one server message across
// fetches.
QString serverMessageIdentity(const mail::MimeMessage& message);

// True when the record holds its content (whole or at least one fetched section) and is not a
// placeholder rebuilt from stored envelope data.
bool hasHydratedMailBody(const mail::MimeMessage& message);

// Groups the messages that can be fetched whole into batches of at most 10 messages and
// 25 MiB, each all-UID or all-sequence-number; skips hydrated, unsized and oversized ones.
QList<QList<mail::MessagePtr>> planFullBodyFetchBatches(const QList<mail::MessagePtr>& messages);

// The text leaves worth fetching for a readable partial body: text/plain first, smaller first,
// within the 18 MiB budget; attachments and parts of unknown size are left out.
QList<mail::BodyPart> planBoundedTextBodyParts(const mail::BodyPart* structure);

// One fetched body section: its structure node and its content as sent (transfer-encoded).
struct FetchedTextPart {
    mail::BodyPart part;
    QByteArray content;
    bool hasContent = true;
};

// A new message with only the text parts of `source` (multipart/alternative when both plain and
// HTML exist), its addressing headers, its threading and own marker headers, its server
// attributes, and "X-Wrenlow-Partial-Body: 1". Throws MailBodyDownloadRefused when no text
// could be decoded.
mail::MessagePtr buildRenderablePartial(const mail::MimeMessage& source,
                                        const QList<FetchedTextPart>& parts);

} // namespace wrenlow::app
