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

private:
    void applyCode(const ImapResponseCode& code);

    bool selected_ = false;
    QString name_;
    bool readOnly_ = false;
    std::optional<quint32> uidValidity_;
    std::optional<quint32> uidNext_;
    std::optional<quint64> highestModSeq_;
    QList<QByteArray> flags_;
    QList<QByteArray> permanentFlags_;
    std::vector<quint32> uids_;
};

} // namespace wrenlow::mail::imap
