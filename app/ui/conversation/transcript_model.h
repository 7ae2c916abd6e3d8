#pragma once

#include "app/ui/attachments/attachment_files.h"
#include "app/ui/conversation/conversation_window.h"
#include "mail/mime/mime_message.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <memory>
#include <optional>

namespace wrenlow::app {

// What one bubble shows, worked out once per message record.
struct BubbleData {
    mail::MessagePtr message;
    QString uiId;
    bool fromMe = false;
    bool rich = false; // designed HTML: a preview card instead of text
    QString text;      // the new text (empty for rich messages)
    QString sender;    // fromDisplay
    QString senderEmail;
    QString subject; // subjectFor
    std::optional<QDateTime> date;
    QList<AttachmentInfo> attachments;
    QString htmlSnippet; // the summary of a rich message

    static std::shared_ptr<const BubbleData> make(mail::MessagePtr message, QString uiId,
                                                  bool fromMe);
};

// One row of the transcript, oldest at the top: the tail item (load older / status) first when
// there is one, then one bubble per shown message.
struct TranscriptItem {
    QString key; // "conversation-bubble-" + UI id, or "conversation-tail"
    std::shared_ptr<const BubbleData> bubble;
    std::optional<TailItem> tail;
};

// The transcript's rows keyed by their keys: updates insert, remove and change rows in place
// (never a reset), so every bubble keeps its place, hover and picture while others come and go.
class TranscriptModel : public QAbstractListModel {
    Q_OBJECT

public:
    static inline const QString kTailKey = QStringLiteral("conversation-tail");
    static QString bubbleKey(const QString& uiId) {
        return QStringLiteral("conversation-bubble-") + uiId;
    }

    enum Role { KeyRole = Qt::UserRole + 1, TailRole };

    explicit TranscriptModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces the rows with `items`, touching only what changed.
    void setItems(QList<TranscriptItem> items);
    // Removes every row and forgets the bubbles worked out so far (another thread).
    void clear();

    const QList<TranscriptItem>& items() const { return items_; }
    const TranscriptItem* item(int row) const;
    int rowOf(const QString& key) const;
    // The bubble of a message: the one worked out before while the record and side are the
    // same, else a new one.
    std::shared_ptr<const BubbleData> bubbleFor(const mail::MessagePtr& message,
                                                const QString& uiId, bool fromMe);

private:
    QList<TranscriptItem> items_;
    QHash<QString, std::shared_ptr<const BubbleData>> bubbles_; // by UI id
};

} // namespace wrenlow::app
