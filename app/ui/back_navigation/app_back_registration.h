#pragma once

#include "app/ui/back_navigation/app_back_dispatcher.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace wrenlow::app {

class BackInput;

// Holds one back handler for as long as its widget lives (it is the widget's child): registered
// when made, replaced by setHandler, unregistered when it ends. Back inputs inside the widget
// dispatch without a fallback.
class AppBackRegistration : public QObject {
    Q_OBJECT

public:
    AppBackRegistration(QWidget* child, AppBackDispatcher::Handler handler,
                        AppBackDispatcher& dispatcher = AppBackDispatcher::instance());
    ~AppBackRegistration() override;

    void setHandler(AppBackDispatcher::Handler handler);
    const AppBackDispatcher::EntryPtr& entry() const { return entry_; }

private:
    AppBackDispatcher& dispatcher_;
    AppBackDispatcher::EntryPtr entry_;
    QPointer<BackInput> input_; // on the child; goes with the registration
};

} // namespace wrenlow::app
