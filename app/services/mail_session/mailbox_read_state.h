#pragma once

#include "platform/error.h"

#include <QtGlobal>
#include <exception>
#include <optional>

namespace wrenlow::app {

// Last seen generation data of one mailbox (RFC 3501 UIDVALIDITY, RFC 7162 HIGHESTMODSEQ).
struct MailboxSyncState {
    std::optional<qint64> uidValidity;
    std::optional<qint64> highestModSequence;
    // The selection was made against the owner's knowledge (QRESYNC): every change up to
    // highestModSequence was reported, so the owner may take that mod-sequence as its own.
    bool changesReported = false;
    friend bool operator==(const MailboxSyncState&, const MailboxSyncState&) = default;
};

// How a mailbox was brought up to date with the server (MailSession::resyncMailbox).
struct MailboxResync {
    std::optional<qint64> uidValidity;
    std::optional<qint64> uidNext;
    // Up to date as of this mod-sequence (none: the server keeps none).
    std::optional<qint64> highestModSequence;
    // Every change of the known messages was reported (through mailboxChanged), by QRESYNC,
    // by the live connection, or by comparing the known UIDs and flags with the server's.
    bool complete = false;
    bool usedQresync = false;
};

// What markMailboxRead marked: UIDs 1..throughUid under uidValidity; localOnly when no server
// was involved (POP3 has no \Seen).
struct MailboxReadReceipt {
    std::optional<qint64> throughUid;
    std::optional<qint64> uidValidity;
    bool localOnly = false;
    friend bool operator==(const MailboxReadReceipt&, const MailboxReadReceipt&) = default;
};

// Whether retrying a failed read-state change can help.
enum class MailboxReadFailureKind { definitive, transient };

// How the store's read-state synchronisation ended for one mailbox.
enum class MailboxReadSyncOutcome { localOnly, pending, synced };

// The mailbox was deleted and recreated (or renumbered) since the UIDs were taken: they no
// longer name the same messages.
class MailboxGenerationChanged : public Error {
public:
    MailboxGenerationChanged(qint64 expected, std::optional<qint64> found);
    qint64 expected() const { return expected_; }
    std::optional<qint64> found() const { return found_; }

private:
    qint64 expected_;
    std::optional<qint64> found_;
};

// A failed markMailboxRead, with the receipt as far as it was formed and the underlying error.
class MailboxReadFailure : public Error {
public:
    MailboxReadFailure(MailboxReadReceipt receipt, std::exception_ptr error,
                       MailboxReadFailureKind kind);
    const MailboxReadReceipt& receipt() const { return receipt_; }
    std::exception_ptr error() const { return error_; }
    MailboxReadFailureKind kind() const { return kind_; }

private:
    MailboxReadReceipt receipt_;
    std::exception_ptr error_;
    MailboxReadFailureKind kind_;
};

// Decides whether a failed read-state change is worth retrying later.
MailboxReadFailureKind classifyMailboxReadFailure(std::exception_ptr error);

} // namespace wrenlow::app
