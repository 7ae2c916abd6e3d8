#pragma once

#include "app/ui/settings/settings_page.h"

#include <QCoroTask>
#include <QPointer>

class QPushButton;

namespace wrenlow::app {

class MenuButton;
class Olv;
class SegmentedControl;
class ToggleSwitch;
class ValueSlider;

// "General": sidebar position, visibility and row height, the mail-check interval and the
// software-update check.
class GeneralPage : public SettingsPage {
    Q_OBJECT

public:
    GeneralPage(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    QPushButton* checkNowButton() const { return checkNow_; }

protected:
    void refresh() override;

private:
    static QCoro::Task<> checkForUpdates(QPointer<GeneralPage> self);

    Olv& olv_;
    SegmentedControl* side_;
    ToggleSwitch* visible_;
    ValueSlider* rowHeight_;
    MenuButton* interval_;
    QPushButton* checkNow_;
};

} // namespace wrenlow::app
