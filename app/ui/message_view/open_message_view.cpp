/*
 * Picks where a message opened from a bubble is shown, by window width: at 720 px or more it goes
 * to the store, as an HTML reader when its decoded HTML has non-blank text and otherwise to the
 * reading pane. Anything narrower gets a new MessageView pushed as a full-screen page.
 */
#include "app/ui/message_view/open_message_view.h"

#include "app/models/thread/conversation_text.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/message_view/full_screen_page.h"
#include "app/ui/message_view/message_view.h"

#include <QWidget>

namespace wrenlow::app {

void openMessageView(QWidget* context, MailStore& store, Olv& olv, mail::MessagePtr message,
                     QRect windowRect) {
    if (!message) {
        return;
    }
    // With no context there is no window, so the message falls through to the full-screen page.
    QWidget* window = context ? context->window() : nullptr;
    if (window && window->width() >= 720) {
        const std::optional<QString> html = decodeHtmlTextSafely(*message);
        if (html && !html->trimmed().isEmpty()) {
            store.openHtmlReader(std::move(message), QRectF(windowRect));
        } else {
            store.openMessageInPane(std::move(message));
        }
        return;
    }
    auto* view = new MessageView(store, olv, std::move(message));
    FullScreenPage::push(context, view, olv.surfaceOpaque());
}

} // namespace wrenlow::app
