#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// One draft of the composer as kept in the compose file.
struct SavedDraft {
    QString id;        // the composer's draft id, non-empty
    QString accountId; // non-empty
    QString to;        // recipients as typed, comma-separated
    QString cc;
    QString bcc;
    QString subject;
    QString body; // plain text
    QStringList attachmentPaths;
    QDateTime updatedAt; // UTC

    // Empty: no recipients, subject or body (after trimming) and no attachments.
    bool isEmpty() const;

    QJsonObject toJson() const;
    // Nothing when the value is not a valid draft object.
    static std::optional<SavedDraft> fromJson(const QJsonValue& value);

    bool operator==(const SavedDraft&) const = default;
};

} // namespace wrenlow::app
