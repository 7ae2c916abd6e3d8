/*
 * Tracks the selected mailbox from parsed responses. apply passes a response code to applyCode and
 * the untagged kind to the sequence-to-UID vector, where slot i holds the UID of sequence i+1, or
 * 0 when unknown. The vector grows on EXISTS, shrinks on EXPUNGE and VANISHED, and fills in from
 * FETCH UIDs. A SELECT sent while another mailbox is selected waits in pendingName_ until
 * finishSwitch runs. apply calls it on [CLOSED], FLAGS or [UIDVALIDITY], and the caller calls it
 * on the tagged reply.
 */
#include "mail/imap/mailbox_state.h"

#include <algorithm>

namespace wrenlow::mail::imap {

// Clears every field, including the UID map and any pending switch, and leaves selected_ false.
void MailboxState::reset(const QString& name, bool readOnly) {
    *this = MailboxState();
    name_ = name;
    readOnly_ = readOnly;
}

// Leaves the UID map and counters alone, so switches call reset first.
void MailboxState::setSelected(const QString& name, bool readOnly) {
    selected_ = true;
    name_ = name;
    readOnly_ = readOnly;
}

void MailboxState::switchOnClosed(const QString& name, bool readOnly) {
    // With nothing selected there is no old mailbox whose data could still arrive, so the switch
    // takes effect at once.
    if (!selected_) {
        reset(name, readOnly);
        setSelected(name, readOnly);
        return;
    }
    pendingName_ = name;
    pendingReadOnly_ = readOnly;
}

void MailboxState::finishSwitch() {
    if (!pendingName_) {
        return;
    }
    const QString name = *pendingName_;
    const bool readOnly = pendingReadOnly_;
    // reset also clears pendingName_, so a second call returns early.
    reset(name, readOnly);
    setSelected(name, readOnly);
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
    // A linear scan covers maps whose zero slots broke the sort order of the binary search.
    const auto found = std::find(uids_.begin(), uids_.end(), uid);
    return found == uids_.end() ? 0 : quint32(found - uids_.begin()) + 1;
}

void MailboxState::applyCode(const ImapResponseCode& code) {
    if (code.name == "UIDVALIDITY" && code.number) {
        if (uidValidity_ && *uidValidity_ != quint32(*code.number)) {
            // A new UIDVALIDITY makes every known UID stale. The slots stay, so exists() is
            // unchanged, but all become unknown.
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
    if (pendingName_) {
        const bool closed = response.code && response.code->name == "CLOSED";
        const bool newMailboxData = response.untagged == ImapUntaggedKind::Flags ||
                                    (response.code && response.code->name == "UIDVALIDITY");
        // [CLOSED] ends the old mailbox and is not applied to the new state. FLAGS and
        // [UIDVALIDITY] fall through, so they land in the freshly reset state.
        if (closed) {
            finishSwitch();
            return true;
        }
        if (newMailboxData) {
            finishSwitch();
        }
    }
    if (response.code) {
        applyCode(*response.code);
    }
    switch (response.untagged) {
    case ImapUntaggedKind::Exists:
        // Capped: a hostile count must not make us allocate gigabytes.
        uids_.resize(std::min<quint32>(response.number, 50'000'000), 0);
        // New slots are 0, so this only raises uidNext_ when the last slot already held a UID at
        // or above it.
        if (!uids_.empty() && uidNext_ && uids_.back() >= *uidNext_) {
            uidNext_ = uids_.back() + 1;
        }
        return true;
    case ImapUntaggedKind::Expunge:
        // Cleared first, so an out-of-range EXPUNGE leaves 0 and the map unchanged. With map
        // [10,11,12], EXPUNGE 2 records 11 and leaves [10,12].
        lastExpungedUid_ = 0;
        if (response.number >= 1 && response.number <= uids_.size()) {
            lastExpungedUid_ = uids_[response.number - 1];
            uids_.erase(uids_.begin() + (response.number - 1));
            return true;
        }
        return false;
    case ImapUntaggedKind::Vanished:
        if (response.vanishedEarlier) {
            return false; // about messages already gone from our view (QRESYNC resync)
        }
        return removeVanished(response.vanished);
    case ImapUntaggedKind::Fetch: {
        const ImapFetch& fetch = *response.fetch;
        if (fetch.sequence >= 1 && fetch.sequence <= uids_.size() && fetch.uid) {
            uids_[fetch.sequence - 1] = *fetch.uid;
            if (uidNext_ && *fetch.uid >= *uidNext_) {
                uidNext_ = *fetch.uid + 1;
            }
        }
        // FETCH data counts as a change even when it brought no usable UID.
        return true;
    }
    case ImapUntaggedKind::Flags:
        flags_ = response.atoms;
        return true;
    default:
        // Other untagged kinds change state only through their response code.
        return response.code.has_value();
    }
}

bool MailboxState::removeVanished(const ImapIdSet& set) {
    // Walk the map and the sorted UID ranges together; a UID that has no slot of its own takes
    // an unknown slot (0) of the run of unknown slots just before the next larger known UID.
    QList<ImapIdRange> ranges = set.ranges();
    for (ImapIdRange& range : ranges) {
        if (range.first > range.last) {
            std::swap(range.first, range.last);
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const ImapIdRange& a, const ImapIdRange& b) { return a.first < b.first; });
    qsizetype r = 0;
    quint64 cursor = ranges.isEmpty() ? 0 : ranges.first().first; // next vanished UID
    auto atEnd = [&] {
        return r >= ranges.size();
    };
    // Counts and consumes the vanished UIDs below `limit` (all of them for limit 2^32).
    auto takeBelow = [&](quint64 limit) {
        quint64 count = 0;
        while (!atEnd() && cursor < limit) {
            // With ranges 6:7 and 9 and limit 9, this counts 6 and 7 and leaves cursor at 9.
            const quint64 last = std::min<quint64>(ranges[r].last, limit - 1);
            count += last - cursor + 1;
            cursor = last + 1;
            if (cursor > ranges[r].last) {
                ++r;
                if (!atEnd()) {
                    // The max keeps overlapping ranges from moving the cursor back and counting
                    // UIDs twice.
                    cursor = std::max<quint64>(cursor, ranges[r].first);
                }
            }
        }
        return count;
    };
    std::vector<bool> remove(uids_.size(), false);
    bool any = false;
    size_t runStart = 0;
    // Marks up to count unknown slots from runStart onward. Counts beyond the free zeros in the
    // run are dropped.
    auto giveUnknownSlots = [&](size_t end, quint64 count) {
        for (size_t i = runStart; i < end && count > 0; ++i) {
            if (uids_[i] == 0 && !remove[i]) {
                remove[i] = true;
                any = true;
                --count;
            }
        }
    };
    for (size_t i = 0; i < uids_.size(); ++i) {
        const quint32 uid = uids_[i];
        if (uid == 0) {
            continue;
        }
        // Vanished UIDs below this known UID belong to the unknown slots between the previous
        // known UID and this one.
        giveUnknownSlots(i, takeBelow(uid));
        if (!atEnd() && cursor == uid) {
            remove[i] = true;
            any = true;
            // Consumes this UID, so it is not also handed to an unknown slot.
            takeBelow(quint64(uid) + 1);
        }
        runStart = i + 1;
    }
    // UIDs above the last known one go to the trailing unknown slots. For example, [5,0,0,9] with
    // VANISHED 6:7,9 becomes [5].
    giveUnknownSlots(uids_.size(), takeBelow(quint64(1) << 32));
    if (!any) {
        return false;
    }
    std::vector<quint32> kept;
    kept.reserve(uids_.size());
    for (size_t i = 0; i < uids_.size(); ++i) {
        if (!remove[i]) {
            kept.push_back(uids_[i]);
        }
    }
    uids_ = std::move(kept);
    return true;
}

} // namespace wrenlow::mail::imap
