#pragma once

#include "app/services/compose_persistence/queued_outgoing_message.h"
#include "app/services/compose_persistence/saved_draft.h"
#include "app/ui/widgets/icons.h"

#include <QWidget>
#include <functional>

class QToolButton;

namespace wrenlow::app {

class Olv;

// One row of the compose manager: an icon, a title and a detail line, an optional trailing
// label, the time, and a "Remove" button. A click anywhere else (or Return) runs its action.
class ComposeQueueItem : public QWidget {
    Q_OBJECT

public:
    struct Look {
        IconKind icon = IconKind::drafts;
        bool failed = false;
        QString title;
        QString detail;
        QString trailing; // "Retry" on a failed message
        QString time;
    };

    ComposeQueueItem(Olv& olv, QString key, std::function<void()> onActivate,
                     std::function<void()> onRemove, QWidget* parent = nullptr);

    const QString& key() const { return key_; }
    const Look& look() const { return look_; }
    // Changes what the row shows in place.
    void setLook(const Look& look);
    QToolButton* removeButton() const { return remove_; }
    void activate();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Olv& olv_;
    QString key_;
    Look look_;
    std::function<void()> onActivate_;
    QToolButton* remove_;
    bool hovered_ = false;
};

// What a draft's row shows.
ComposeQueueItem::Look draftLook(const SavedDraft& draft);
// What an outbox message's row shows; `title` is its decoded subject.
ComposeQueueItem::Look outboxLook(const QueuedOutgoingMessage& message, const QString& title,
                                  const QDateTime& now);

} // namespace wrenlow::app
