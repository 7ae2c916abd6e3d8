#pragma once

#include "mail/imap/imap_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace wrenlow::mail::imap {

// What the server has told us about the selected mailbox, kept current by untagged data:
// counts, UIDVALIDITY/UIDNEXT/HIGHESTMODSEQ, flags, and a sequence-number→UID map that
// follows EXISTS, EXPUNGE, VANISHED and FETCH (RFC 9051 §7.5.1: every EXPUNGE shifts the
// sequence numbers above it down by one).
class MailboxState {
public:
    void reset(const QString& name = QString(), bool readOnly = false);

    bool isSelected() const { return selected_; }
    const QString& name() const { return name_; }
    bool readOnly() const { return readOnly_; }
    quint32 exists() const { return quint32(uids_.size()); }
    std::optional<quint32> uidValidity() const { return uidValidity_; }
    std::optional<quint32> uidNext() const { return uidNext_; }
    std::optional<quint64> highestModSeq() const { return highestModSeq_; }
    const QList<QByteArray>& flags() const { return flags_; }
    const QList<QByteArray>& permanentFlags() const { return permanentFlags_; }

    // UID of a sequence number (1-based); 0 when unknown.
    quint32 uidAt(quint32 sequence) const;
    // Sequence number of a UID; 0 when unknown.
    quint32 sequenceOf(quint32 uid) const;
    // UIDs known for 1..exists (0 where unknown).
    const std::vector<quint32>& uidMap() const { return uids_; }

    // Applies one untagged response; returns true when it changed anything.
    bool apply(const ImapResponse& response);
    void setSelected(const QString& name, bool readOnly);
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // A SELECT of `name` was sent while another mailbox is selected and the server announces
    // the switch with [CLOSED] (RFC 7162 section 3.2.11): until then, untagged data still
    // belongs to the old mailbox. The switch also happens at the new mailbox's first FLAGS or
    // [UIDVALIDITY], for servers that leave [CLOSED] out.
    void switchOnClosed(const QString& name, bool readOnly);
    bool switchPending() const { return pendingName_.has_value(); }
    // Completes a pending switch now (the SELECT's tagged reply came).
    void finishSwitch();

    // The UID of the message the last EXPUNGE removed; 0 when its UID was not known.
    quint32 lastExpungedUid() const { return lastExpungedUid_; }

private:
    void applyCode(const ImapResponseCode& code);
    // RFC 7162 section 3.2.10: every UID of a VANISHED without EARLIER is a message of the
    // mailbox, so each one lowers EXISTS by one; UIDs missing from the map take an unknown
    // slot in the gap where their UID belongs (UIDs rise with sequence numbers).
    bool removeVanished(const ImapIdSet& set);

    bool selected_ = false;
    QString name_;
    bool readOnly_ = false;
    std::optional<quint32> uidValidity_;
    std::optional<quint32> uidNext_;
    std::optional<quint64> highestModSeq_;
    QList<QByteArray> flags_;
    QList<QByteArray> permanentFlags_;
    std::vector<quint32> uids_;
    quint32 lastExpungedUid_ = 0;
    std::optional<QString> pendingName_;
    bool pendingReadOnly_ = false;
};

} // namespace wrenlow::mail::imap
