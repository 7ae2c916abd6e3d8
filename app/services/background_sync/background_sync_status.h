#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace wrenlow::app {

// What the last background run did; one per installation, kept as JSON text in the preference
// "background.sync.status.v1". A run is "started" while lastStartedAt is newer than
// lastCompletedAt.
struct BackgroundSyncStatus {
    static constexpr char kPreferenceKey[] = "background.sync.status.v1";

    bool scheduled = false;
    std::optional<QDateTime> lastStartedAt;
    std::optional<QDateTime> lastCompletedAt;
    qint64 successfulAccounts = 0;
    qint64 failedAccounts = 0;
    qint64 cachedMessages = 0;
    qint64 postedNotifications = 0;
    std::optional<bool> systemNotificationsAllowed;
    std::optional<QString> lastError;

    // The fields a copy may change; `scheduled` is always carried over.
    struct Changes {
        std::optional<QDateTime> lastStartedAt;
        std::optional<QDateTime> lastCompletedAt;
        std::optional<qint64> successfulAccounts;
        std::optional<qint64> failedAccounts;
        std::optional<qint64> cachedMessages;
        std::optional<qint64> postedNotifications;
        std::optional<bool> systemNotificationsAllowed;
        std::optional<QString> lastError; // replaces the old one when given
        bool clearLastError = false;      // wins over lastError
    };
    BackgroundSyncStatus copyWith(const Changes& changes) const;

    // Compact JSON text, keys in the order "version", "scheduled", "lastStartedAt",
    // "lastCompletedAt", "successfulAccounts", "failedAccounts", "cachedMessages",
    // "postedNotifications", "systemNotificationsAllowed", "lastError"; times in UTC.
    QString toJsonText() const;
    // Only an object with "version" 1 reads; anything else (absent, empty, broken) gives the
    // default record. Unreadable times become absent, readable ones are kept in local time;
    // counts are truncated numbers, 0 when missing or not numbers.
    static BackgroundSyncStatus fromJsonText(const QString& text);

    friend bool operator==(const BackgroundSyncStatus&, const BackgroundSyncStatus&) = default;
};

} // namespace wrenlow::app
