// The message view, the HTML reader and the lightbox in the window's screen slots.
//
// E-mail documents are served under their own URL scheme, which Qt WebEngine only accepts when
// it is registered before the application object exists: the library does it as it loads.

#include "app/ui/attachments/lightbox.h"
#include "app/ui/html_view/email_document_scheme.h"
#include "app/ui/message_view/html_message_reader.h"
#include "app/ui/message_view/message_view.h"
#include "app/ui/shell/screen_slots.h"

namespace wrenlow::app {
namespace {

const bool registered = [] {
    EmailDocumentSchemeHandler::registerScheme();
    ScreenSlots::setMessageView([](MailStore& store, Olv& olv, mail::MessagePtr message,
                                   std::function<void()> onClose, QWidget* parent) -> QWidget* {
        return new MessageView(store, olv, std::move(message), std::move(onClose), false, {},
                               parent);
    });
    ScreenSlots::setHtmlReader([](MailStore& store, Olv& olv, mail::MessagePtr message,
                                  std::function<void()> onClose, QWidget* parent) -> QWidget* {
        return new HtmlMessageReader(store, olv, std::move(message), std::move(onClose), parent);
    });
    ScreenSlots::setLightbox([](MailStore&, Olv& olv, QByteArray bytes, QString fileName,
                                std::function<void()> onClose, QWidget* parent) -> QWidget* {
        return new Lightbox(olv, std::move(fileName), std::move(bytes), std::move(onClose), parent);
    });
    return true;
}();

} // namespace
} // namespace wrenlow::app
