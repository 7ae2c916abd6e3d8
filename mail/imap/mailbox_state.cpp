#include "mail/imap/mailbox_state.h"

#include <algorithm>

namespace wrenlow::mail::imap {

void MailboxState::reset(const QString& name, bool readOnly) {
    *this = MailboxState();
    name_ = name;
    readOnly_ = readOnly;
}

void MailboxState::setSelected(const QString& name, bool readOnly) {
    selected_ = true;
    name_ = name;
    readOnly_ = readOnly;
}

quint32 MailboxState::uidAt(quint32 sequence) const {
    if (sequence == 0 || sequence > uids_.size()) {
        return 0;
    }
    return uids_[sequence - 1];
}

quint32 MailboxState::sequenceOf(quint32 uid) const {
    if (uid == 0) {
        return 0;
    }
    // UIDs rise with sequence numbers; unknown entries (0) break the order, so fall back to a
    // scan when the binary search misses.
    const auto it = std::lower_bound(uids_.begin(), uids_.end(), uid);
    if (it != uids_.end() && *it == uid) {
        return quint32(it - uids_.begin()) + 1;
    }
    const auto found = std::find(uids_.begin(), uids_.end(), uid);
    return found == uids_.end() ? 0 : quint32(found - uids_.begin()) + 1;
}

void MailboxState::applyCode(const ImapResponseCode& code) {
    if (code.name == "UIDVALIDITY" && code.number) {
        if (uidValidity_ && *uidValidity_ != quint32(*code.number)) {
            std::fill(uids_.begin(), uids_.end(), 0);
        }
        uidValidity_ = quint32(*code.number);
    } else if (code.name == "UIDNEXT" && code.number) {
        uidNext_ = quint32(*code.number);
    } else if (code.name == "HIGHESTMODSEQ" && code.number) {
        highestModSeq_ = *code.number;
    } else if (code.name == "NOMODSEQ") {
        highestModSeq_.reset();
    } else if (code.name == "PERMANENTFLAGS") {
        permanentFlags_ = code.list;
    } else if (code.name == "READ-ONLY") {
        readOnly_ = true;
    } else if (code.name == "READ-WRITE") {
        readOnly_ = false;
    }
}

bool MailboxState::apply(const ImapResponse& response) {
    if (response.code) {
        applyCode(*response.code);
    }
    switch (response.untagged) {
    case ImapUntaggedKind::Exists:
        // Capped: a hostile count must not make us allocate gigabytes.
        uids_.resize(std::min<quint32>(response.number, 50'000'000), 0);
        if (!uids_.empty() && uidNext_ && uids_.back() >= *uidNext_) {
            uidNext_ = uids_.back() + 1;
        }
        return true;
    case ImapUntaggedKind::Expunge:
        if (response.number >= 1 && response.number <= uids_.size()) {
            uids_.erase(uids_.begin() + (response.number - 1));
            return true;
        }
        return false;
    case ImapUntaggedKind::Vanished: {
        if (response.vanishedEarlier) {
            return false; // about messages already gone from our view (QRESYNC resync)
        }
        const auto before = uids_.size();
        uids_.erase(std::remove_if(
                        uids_.begin(), uids_.end(),
                        [&](quint32 uid) { return uid != 0 && response.vanished.contains(uid); }),
                    uids_.end());
        return uids_.size() != before;
    }
    case ImapUntaggedKind::Fetch: {
        const ImapFetch& fetch = *response.fetch;
        if (fetch.sequence >= 1 && fetch.sequence <= uids_.size() && fetch.uid) {
            uids_[fetch.sequence - 1] = *fetch.uid;
            if (uidNext_ && *fetch.uid >= *uidNext_) {
                uidNext_ = *fetch.uid + 1;
            }
        }
        return true;
    }
    case ImapUntaggedKind::Flags:
        flags_ = response.atoms;
        return true;
    default:
        return response.code.has_value();
    }
}

} // namespace wrenlow::mail::imap
