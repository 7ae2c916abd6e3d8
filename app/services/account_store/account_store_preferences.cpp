// AccountStore: the preferences of the key-value store.
#include "app/services/account_store/account_store.h"
#include "app/services/account_store/account_store_shared.h"
#include "app/services/compose_persistence/iso_time.h"
#include "platform/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace wrenlow::app {

namespace {

// Both the getter and the setter clamp to these bounds, so a stored value outside 30..42 still
// reads back inside the range; for example, 50 reads as 42.
constexpr double minRowHeight = 30, maxRowHeight = 42;

double clampRowHeight(double h) {
    return std::clamp(h, minRowHeight, maxRowHeight);
}

// A JSON object of key -> ISO-8601 text. Unparsable times are dropped; anything else that is
// wrong gives an empty map.
QMap<QString, QDateTime> readTimeMap(const QString& text) {
    QMap<QString, QDateTime> out;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        return out;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        // Non-texts through their text form (numbers, booleans).
        const QString value = v.isString() ? v.toString() : v.toVariant().toString();
        // Text that parseIsoDateTime cannot parse drops only its own entry, not the whole map.
        if (const auto time = parseIsoDateTime(value)) {
            out.insert(it.key(), *time);
        }
    }
    return out;
}

// Each time is written as UTC ISO text in one compact JSON object. If a key appears twice in the
// list, the later time wins, because insert replaces the earlier value.
QString writeTimeMap(const QList<std::pair<QString, QDateTime>>& entries) {
    QJsonObject o;
    for (const auto& [key, time] : entries) {
        o.insert(key, isoUtcText(time));
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QSet<QString> readSenderSet(const QStringList& stored) {
    QSet<QString> out;
    for (const QString& s : stored) {
        const QString t = s.trimmed().toLower();
        if (!t.isEmpty()) {
            out.insert(t);
        }
    }
    return out;
}

// Normalises again because callers may pass raw text, and lowercasing can merge two set members
// into one, which is why contains is checked. Sorting makes the stored list the same for the same
// set, whatever order QSet iterates in.
QStringList senderList(const QSet<QString>& senders) {
    QStringList out;
    for (const QString& s : senders) {
        const QString t = s.trimmed().toLower();
        if (!t.isEmpty() && !out.contains(t)) {
            out.append(t);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Every accessor below reads or writes through the shared preferences object; the macro is
// undefined at the end of the file.
#define PREFS (*shared_->preferences)

// Rereads the backing store so that values changed outside this object become visible to the
// getters.
void AccountStore::reloadPreferences() {
    PREFS.reload();
}

int AccountStore::syncIntervalMinutes() const {
    return PREFS.getInt(QStringLiteral("sync.intervalMinutes"), 5);
}
void AccountStore::setSyncIntervalMinutes(int minutes) {
    // Each setter passes the store's success flag to writePreference rather than checking it
    // itself.
    writePreference(PREFS.setInt(QStringLiteral("sync.intervalMinutes"), minutes));
}

bool AccountStore::notificationsEnabled() const {
    return PREFS.getBool(QStringLiteral("notifications.enabled.v1"), true);
}
void AccountStore::setNotificationsEnabled(bool enabled) {
    writePreference(PREFS.setBool(QStringLiteral("notifications.enabled.v1"), enabled));
}

bool AccountStore::demoDismissed() const {
    return PREFS.getBool(QStringLiteral("demo.dismissed"), false);
}
void AccountStore::setDemoDismissed(bool dismissed) {
    writePreference(PREFS.setBool(QStringLiteral("demo.dismissed"), dismissed));
}

QList<Workspace> AccountStore::workspaces() const {
    return Workspace::decodeListOrDefault(PREFS.getString(QStringLiteral("workspaces.v1")));
}
void AccountStore::saveWorkspaces(const QList<Workspace>& workspaces) {
    writePreference(
        PREFS.setString(QStringLiteral("workspaces.v1"), Workspace::encodeList(workspaces)));
}

int AccountStore::currentWorkspace() const {
    // Returns -1 when the key is absent.
    return PREFS.getInt(QStringLiteral("workspaces.current"), -1);
}
void AccountStore::setCurrentWorkspace(int index) {
    writePreference(PREFS.setInt(QStringLiteral("workspaces.current"), index));
}

QString AccountStore::allWorkspacesTheme() const {
    return PREFS.getString(QStringLiteral("workspaces.allTheme"), QStringLiteral("Aurora"));
}
void AccountStore::setAllWorkspacesTheme(const QString& theme) {
    writePreference(PREFS.setString(QStringLiteral("workspaces.allTheme"), theme));
}

bool AccountStore::personalMembershipApplied() const {
    return PREFS.getBool(QStringLiteral("workspaces.personalDefault.v1"), false);
}
// Only ever writes true, so once set the flag stays set through these accessors.
void AccountStore::setPersonalMembershipApplied() {
    writePreference(PREFS.setBool(QStringLiteral("workspaces.personalDefault.v1"), true));
}

bool AccountStore::sidebarHidden() const {
    return PREFS.getBool(QStringLiteral("ui.sidebarHidden"), false);
}
void AccountStore::setSidebarHidden(bool hidden) {
    writePreference(PREFS.setBool(QStringLiteral("ui.sidebarHidden"), hidden));
}

bool AccountStore::sidebarRight() const {
    // Any stored value other than "right", including a missing key, means left.
    return PREFS.getString(QStringLiteral("ui.sidebarSide")) == QLatin1String("right");
}
void AccountStore::setSidebarRight(bool right) {
    writePreference(PREFS.setString(QStringLiteral("ui.sidebarSide"),
                                    right ? QStringLiteral("right") : QStringLiteral("left")));
}

double AccountStore::sidebarRowHeight() const {
    return clampRowHeight(PREFS.getDouble(QStringLiteral("ui.sidebarRowHeight"), 34));
}
void AccountStore::setSidebarRowHeight(double height) {
    // NaN and infinity are ignored, because std::clamp passes NaN through unchanged; finite values
    // are clamped before they are stored.
    if (!std::isfinite(height)) {
        return;
    }
    writePreference(PREFS.setDouble(QStringLiteral("ui.sidebarRowHeight"), clampRowHeight(height)));
}

double AccountStore::htmlBubblePreviewHeight() const {
    return clampHtmlBubblePreviewHeight(PREFS.getDouble(
        QStringLiteral("ui.htmlBubblePreviewHeight"), kDefaultHtmlBubblePreviewHeight));
}
void AccountStore::setHtmlBubblePreviewHeight(double height) {
    if (!std::isfinite(height)) {
        return;
    }
    writePreference(PREFS.setDouble(QStringLiteral("ui.htmlBubblePreviewHeight"),
                                    clampHtmlBubblePreviewHeight(height)));
}

HtmlBubbleMode AccountStore::htmlBubbleMode() const {
    const QString key = QStringLiteral("ui.htmlBubbleMode");
    // The optional lets htmlBubbleModeFromStorage tell a missing key apart from a stored empty
    // string.
    return htmlBubbleModeFromStorage(PREFS.contains(key) ? std::optional(PREFS.getString(key))
                                                         : std::nullopt);
}
void AccountStore::setHtmlBubbleMode(HtmlBubbleMode mode) {
    writePreference(PREFS.setString(QStringLiteral("ui.htmlBubbleMode"), toStorage(mode)));
}

bool AccountStore::focusMessagesOnHover() const {
    return PREFS.getBool(QStringLiteral("ui.focusMessagesOnHover"), true);
}
void AccountStore::setFocusMessagesOnHover(bool focus) {
    writePreference(PREFS.setBool(QStringLiteral("ui.focusMessagesOnHover"), focus));
}

ConversationGrouping AccountStore::conversationGrouping() const {
    const QString key = QStringLiteral("ui.conversationGrouping");
    // As with the bubble mode, an absent key reaches the converter as nullopt rather than as an
    // empty string.
    return conversationGroupingFromStorage(PREFS.contains(key) ? std::optional(PREFS.getString(key))
                                                               : std::nullopt);
}
void AccountStore::setConversationGrouping(ConversationGrouping grouping) {
    writePreference(
        PREFS.setString(QStringLiteral("ui.conversationGrouping"), toStorage(grouping)));
}

QMap<QString, QDateTime> AccountStore::snoozedThreads() const {
    return readTimeMap(PREFS.getString(QStringLiteral("mail.snoozedThreads.v1")));
}
// The whole map is rewritten as one text on each save, so passing an empty map clears every
// snooze.
void AccountStore::setSnoozedThreads(const QMap<QString, QDateTime>& snoozed) {
    QList<std::pair<QString, QDateTime>> entries;
    for (auto it = snoozed.begin(); it != snoozed.end(); ++it) {
        entries.append({it.key(), it.value()});
    }
    writePreference(
        PREFS.setString(QStringLiteral("mail.snoozedThreads.v1"), writeTimeMap(entries)));
}

QSet<QString> AccountStore::blockedSenders() const {
    return readSenderSet(PREFS.getStringList(QStringLiteral("privacy.blockedSenders.v1")));
}
void AccountStore::setBlockedSenders(const QSet<QString>& senders) {
    writePreference(
        PREFS.setStringList(QStringLiteral("privacy.blockedSenders.v1"), senderList(senders)));
}

QSet<QString> AccountStore::trustedRemoteContentSenders() const {
    return readSenderSet(PREFS.getStringList(QStringLiteral("privacy.remoteContentSenders.v1")));
}
void AccountStore::setTrustedRemoteContentSenders(const QSet<QString>& senders) {
    writePreference(PREFS.setStringList(QStringLiteral("privacy.remoteContentSenders.v1"),
                                        senderList(senders)));
}

QStringList AccountStore::recentRecipients() const {
    QStringList out;
    // Entries are not trimmed or lowercased here; saveRecentRecipients stores them already
    // normalised. Entries without an '@' are skipped and do not count toward
    // recentRecipientsLimit.
    for (const QString& a : PREFS.getStringList(QStringLiteral("mail.recentRecipients.v1"))) {
        if (a.contains(QLatin1Char('@'))) {
            out.append(a);
            if (out.size() == recentRecipientsLimit) {
                break;
            }
        }
    }
    return out;
}
void AccountStore::saveRecentRecipients(const QStringList& addressesNewestFirst) {
    QStringList kept;
    for (const QString& a : addressesNewestFirst) {
        const QString t = a.trimmed().toLower();
        if (!t.contains(QLatin1Char('@')) || kept.contains(t)) {
            continue;
        }
        kept.append(t);
        if (kept.size() == recentRecipientsLimit) {
            break;
        }
    }
    writePreference(PREFS.setStringList(QStringLiteral("mail.recentRecipients.v1"), kept));
}

QMap<QString, QDateTime> AccountStore::conversationHistoryCoverage() const {
    return readTimeMap(PREFS.getString(QStringLiteral("cache.conversationCoverage.v1")));
}
void AccountStore::saveConversationHistoryCoverage(const QMap<QString, QDateTime>& coverage) {
    QList<std::pair<QString, QDateTime>> entries;
    for (auto it = coverage.begin(); it != coverage.end(); ++it) {
        entries.append({it.key(), it.value()});
    }
    // Newest first, then cut to conversationCoverageLimit, so the oldest entries are the ones
    // forgotten. For example, with a limit of 2 and times 1, 3 and 2, the entries at 3 and 2 are
    // kept. The stable sort keeps key order among equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (entries.size() > conversationCoverageLimit) {
        entries.resize(conversationCoverageLimit);
    }
    writePreference(
        PREFS.setString(QStringLiteral("cache.conversationCoverage.v1"), writeTimeMap(entries)));
}

qint64 AccountStore::lastNotifiedUid(const QString& accountId) const {
    // One key per account, "notify." followed by the id exactly as given; returns -1 when the key
    // is absent.
    return PREFS.getInt64(QStringLiteral("notify.") + accountId, -1);
}
void AccountStore::setLastNotifiedUid(const QString& accountId, qint64 uid) {
    writePreference(PREFS.setInt64(QStringLiteral("notify.") + accountId, uid));
}

#undef PREFS

} // namespace wrenlow::app
