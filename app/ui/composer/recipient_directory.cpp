/*
 * Recipient suggestions come from recent recipients and from addresses found in the store's loaded
 * mail. start takes the store's messages and the window's own addresses, then a zero-interval
 * timer runs step again and again. Each step counts addresses for about 4 ms and emits grown.
 * known ranks the counts and caches the result until the next step clears it. suggestRecipients
 * merges that ranking after the recent list.
 */
#include "app/ui/composer/recipient_directory.h"

#include <QElapsedTimer>
#include <algorithm>

namespace wrenlow::app {

namespace {

// One slice of gathering keeps the event loop free for the next keystroke.
constexpr qint64 kSliceBudgetMs = 4;

} // namespace

QList<RecipientSuggestion> suggestRecipients(const QString& token, const QStringList& recent,
                                             const QList<RecipientSuggestion>& known, int limit) {
    QList<RecipientSuggestion> out;
    if (token.isEmpty() || limit <= 0) {
        return out;
    }
    // Lower-cased addresses already offered, so an address in both lists, or repeated in recent,
    // appears once.
    QSet<QString> taken;
    for (const QString& address : recent) {
        const QString lowered = address.trimmed().toLower();
        // The match is case-sensitive against the lower-cased address, so an upper-case token
        // finds nothing. Recent entries match by address only.
        if (lowered.contains(token) && !taken.contains(lowered)) {
            taken.insert(lowered);
            QString name;
            // The display name comes from the first known entry with the same address; it stays
            // empty when there is none.
            for (const RecipientSuggestion& k : known) {
                if (k.email.compare(lowered, Qt::CaseInsensitive) == 0) {
                    name = k.name;
                    break;
                }
            }
            out.append({lowered, name});
            if (out.size() == limit) {
                return out;
            }
        }
    }
    for (const RecipientSuggestion& k : known) {
        const QString lowered = k.email.toLower();
        if (taken.contains(lowered)) {
            continue;
        }
        // Known entries also match by display name, ignoring case.
        if (lowered.contains(token) || k.name.contains(token, Qt::CaseInsensitive)) {
            taken.insert(lowered);
            out.append(k);
            if (out.size() == limit) {
                break;
            }
        }
    }
    return out;
}

RecipientDirectory::RecipientDirectory(MailStore& store, QObject* parent)
    : QObject(parent), store_(&store) {
    // Interval 0 fires whenever the event loop is free, so slices run back to back but between
    // other events such as keystrokes.
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &RecipientDirectory::step);
}

void RecipientDirectory::start() {
    // store_ is a QPointer and is null once the store is destroyed.
    if (started_ || !store_) {
        return;
    }
    started_ = true;
    for (const MailStore::AccountPtr& account : store_->accountRecords()) {
        own_.insert(account->email.trimmed().toLower());
    }
    for (const QString& key : store_->poolKeys()) {
        pending_.append(store_->pool(key));
    }
    slice_.start();
}

void RecipientDirectory::step() {
    QElapsedTimer clock;
    clock.start();
    // The clock is checked before each message, so a slice can overrun the budget by one message's
    // work.
    while (next_ < pending_.size() && clock.elapsed() < kSliceBudgetMs) {
        const mail::MessagePtr& message = pending_.at(next_++);
        if (!message) {
            continue;
        }
        for (const QList<mail::MailAddress>& list :
             {message->from(), message->to(), message->cc()}) {
            for (const mail::MailAddress& address : list) {
                const QString email = address.email.trimmed().toLower();
                // Skips text without "@" and the window's own account addresses.
                if (!email.contains(QLatin1Char('@')) || own_.contains(email)) {
                    continue;
                }
                Entry& entry = byEmail_[email];
                ++entry.count;
                // Only an empty name is replaced, so the first non-empty name seen for an address
                // is kept.
                if (entry.name.isEmpty()) {
                    entry.name = address.name.trimmed();
                }
            }
        }
    }
    // Counts may have changed, so the cached ranking is dropped.
    sorted_.reset();
    if (next_ >= pending_.size()) {
        slice_.stop();
        // Drops the message references once every message has been counted.
        pending_.clear();
        ready_ = true;
    }
    // Emitted after every slice, including the last one, which also sets ready_.
    Q_EMIT grown();
}

QList<RecipientSuggestion> RecipientDirectory::known() const {
    if (sorted_) {
        return *sorted_;
    }
    struct Ranked {
        RecipientSuggestion suggestion;
        int count;
    };
    QList<Ranked> ranked;
    ranked.reserve(byEmail_.size());
    for (auto it = byEmail_.cbegin(); it != byEmail_.cend(); ++it) {
        ranked.append({{it.key(), it->name}, it->count});
    }
    // Ties in count are ordered by address. Two addresses each seen 3 times come out
    // alphabetically, whatever the hash order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.count != b.count ? a.count > b.count : a.suggestion.email < b.suggestion.email;
    });
    QList<RecipientSuggestion> out;
    out.reserve(ranked.size());
    for (const Ranked& r : ranked) {
        out.append(r.suggestion);
    }
    // sorted_ is mutable, so this const method can keep the ranking for the next call.
    sorted_ = out;
    return out;
}

} // namespace wrenlow::app
