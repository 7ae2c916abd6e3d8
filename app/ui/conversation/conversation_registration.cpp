// The conversation view in the window's screen slots.

#include "app/ui/conversation/conversation_view.h"
#include "app/ui/shell/screen_slots.h"

namespace wrenlow::app {
namespace {

// Static initialiser that runs once at load and installs a factory in ScreenSlots that builds a
// ConversationView; the bool exists only to make the lambda run.
const bool registered = [] {
    ScreenSlots::setConversationView([](MailStore& store, Olv& olv, QString threadId, bool compact,
                                        std::function<void()> onBack, QWidget* parent) -> QWidget* {
        return new ConversationView(store, olv, std::move(threadId), compact, std::move(onBack),
                                    parent);
    });
    return true;
}();

} // namespace
} // namespace wrenlow::app
