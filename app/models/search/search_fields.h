#pragma once

#include "app/models/thread/mailbox_address.h"
#include "mail/mime/mime_message.h"

#include <QString>
#include <QStringView>

namespace wrenlow::app {

// The search text of a query: trimmed and lower-cased.
QString searchQueryText(const QString& text);

// Whether any search field of `message` contains `query` (already searchQueryText) ignoring
// case; an empty query matches everything.
bool searchFieldsContain(const mail::MimeMessage& message, const QString& query);

// The form both sides are compared in: every character case-folded on its own, as Qt compares
// strings case-insensitively. Surrogate pairs fold as one character.
QString foldForSearch(QStringView text);

// The texts the search field looks in, in the order they are tested: the decoded subject, the
// sender's display text and address, the e-mail text and display name of every To, Cc and Bcc
// address, then the first text/plain part. A text matches when it contains the query as a
// substring, ignoring case. A body that fails to decode is left out. `visit` returns true to
// stop; the result tells whether it stopped.
template <typename Visit> bool visitSearchFields(const mail::MimeMessage& message, Visit&& visit) {
    if (visit(message.subject()) || visit(fromDisplay(message)) ||
        visit(fromEmail(message).value_or(QString()))) {
        return true;
    }
    for (const QList<mail::MailAddress>& list : {message.to(), message.cc(), message.bcc()}) {
        for (const mail::MailAddress& address : list) {
            if (visit(address.email) || visit(address.name)) {
                return true;
            }
        }
    }
    std::optional<QString> body;
    try {
        body = message.decodeTextPlainPart();
    } catch (...) {
        return false; // an undecodable body has no text to match
    }
    return body && visit(*body);
}

} // namespace wrenlow::app
