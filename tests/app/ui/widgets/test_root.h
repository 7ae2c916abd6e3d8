#pragma once

#include "app/main/app_root.h"
#include "app/theme/olv.h"

#include <QWidget>

namespace wrenlow::test {

// A window root for widget tests: its own tokens, an optional store and engine, and an empty
// screen.
class TestRoot : public app::AppRoot {
public:
    explicit TestRoot(platform::Engine* engine = nullptr, app::MailStore* store = nullptr)
        : AppRoot(new app::Olv), engine_(engine), store_(store) {
        rebuild();
    }
    app::MailStore* mailStore() override { return store_; }
    platform::Engine* engine() const override { return engine_; }

protected:
    QWidget* buildScreen() override { return new QWidget; }

private:
    platform::Engine* engine_;
    app::MailStore* store_;
};

} // namespace wrenlow::test
