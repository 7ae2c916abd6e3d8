/*
 * Chooses one screen from the store's state in priority order: the pane message first, then the
 * selected thread's conversation, then an empty state. It swaps the screen in only when that
 * choice or its inputs change. The built flag makes the first sync always build something, even
 * when the default empty state would already match. Old content is hidden and deleted later; the
 * new content fills the pane and follows its resizes.
 */
#include "app/ui/shell/reading_pane.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/empty_state.h"

namespace wrenlow::app {

ReadingPane::ReadingPane(MailStore& store, Olv& olv, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv) {
    setObjectName(QStringLiteral("readingPane"));
}

void ReadingPane::sync(bool compact) {
    const mail::MessagePtr& pane = store_.paneMessage();
    const std::optional<QString>& thread = store_.selectedThreadId();
    if (pane) {
        if (shows_ == Shows::message && message_ == pane && built_) {
            return;
        }
        shows_ = Shows::message;
        message_ = pane;
        threadId_.reset();
        // The close callback holds a guarded store pointer, so it does nothing if the store is
        // gone by the time the view calls it.
        QPointer<MailStore> store(&store_);
        replace(ScreenSlots::messageView(
            store_, olv_, pane,
            [store] {
                if (store) {
                    store->closePaneMessage();
                }
            },
            this));
        return;
    }
    if (thread) {
        // A change of the compact form alone still rebuilds the conversation, because the factory
        // receives that form when it builds the view.
        if (shows_ == Shows::conversation && threadId_ == thread && compact_ == compact && built_) {
            return;
        }
        shows_ = Shows::conversation;
        message_.reset();
        threadId_ = thread;
        compact_ = compact;
        // onBack_ is read when the callback runs, not when it is made, so a later setOnBack still
        // takes effect for a view that is already built.
        const QPointer<ReadingPane> self(this);
        replace(ScreenSlots::conversationView(
            store_, olv_, *thread, compact,
            [self] {
                if (self && self->onBack_) {
                    self->onBack_();
                }
            },
            this));
        return;
    }
    if (shows_ == Shows::empty && built_) {
        return;
    }
    shows_ = Shows::empty;
    message_.reset();
    threadId_.reset();
    replace(new EmptyState(IconKind::chatBubble, QStringLiteral("Select a conversation"),
                           QStringLiteral("Messages appear here as chat bubbles \u2014 click any "
                                          "bubble for the full email."),
                           this));
}

void ReadingPane::replace(QWidget* next) {
    built_ = true;
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = next;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
}

void ReadingPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) {
        content_->setGeometry(rect());
    }
}

} // namespace wrenlow::app
