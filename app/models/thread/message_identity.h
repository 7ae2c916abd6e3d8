#pragma once

#include "mail/mime/mime_message.h"

#include <QString>
#include <functional>
#include <optional>

namespace wrenlow::app {

// Gives the id of the account a message belongs to, or none.
using AccountIdFunction = std::function<std::optional<QString>(const mail::MimeMessage&)>;

// The account id the store keeps in the record's owner slot; none when the slot is empty.
std::optional<QString> accountIdFromOwner(const mail::MimeMessage& message);

// A Message-ID text in comparable form: white space removed, one pair of enclosing angle
// brackets dropped, lower case, then enclosed in angle brackets again. None for none, blank
// text or a bare "<>".
std::optional<QString> normalizeMessageId(const std::optional<QString>& raw);

// The normalised Message-ID header, else the normalised envelope message id, else none.
std::optional<QString> canonicalMessageId(const mail::MimeMessage& message);

// canonicalMessageId, else "uid:N", else "seq:N", else "object:N" (N unique to the record
// object while it lives; never persist it).
QString mailboxMessageIdentity(const mail::MimeMessage& message);

// "N" of "object:N": a number that identifies the record object in memory.
QString objectIdentityNumber(const mail::MimeMessage& message);

// The same message seen in several folders of one account collapses to its first record;
// records without any message id are always kept. Input order is kept.
QList<mail::MessagePtr> deduplicateRfcMessages(const QList<mail::MessagePtr>& messages,
                                               const AccountIdFunction& accountIdOf);

} // namespace wrenlow::app
