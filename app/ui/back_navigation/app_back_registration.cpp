/*
 * Ties one dispatcher entry and one BackInput to a widget; the registration is the widget's
 * QObject child, so deleting the widget deletes it and its destructor unregisters the entry.
 */
#include "app/ui/back_navigation/app_back_registration.h"

#include "app/ui/back_navigation/back_input.h"

namespace wrenlow::app {

AppBackRegistration::AppBackRegistration(QWidget* child, AppBackDispatcher::Handler handler,
                                         AppBackDispatcher& dispatcher)
    : QObject(child), dispatcher_(dispatcher), entry_(dispatcher.add(std::move(handler))),
      input_(new BackInput(child, [&dispatcher] { dispatcher.press(); })) {}

AppBackRegistration::~AppBackRegistration() {
    dispatcher_.remove(entry_);
    delete input_; // the child may outlive the registration
}

void AppBackRegistration::setHandler(AppBackDispatcher::Handler handler) {
    dispatcher_.update(entry_, std::move(handler));
}

} // namespace wrenlow::app
