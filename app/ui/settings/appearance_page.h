#pragma once

#include "app/ui/settings/settings_page.h"

namespace wrenlow::app {

class SegmentedControl;
class SenderList;
class SettingsRow;
class ToggleSwitch;
class ValueSlider;

// "Appearance": conversation grouping, hover focus, HTML bubbles and their preview height,
// the senders allowed to load remote images, and a note on participant grouping.
class AppearancePage : public SettingsPage {
    Q_OBJECT

public:
    explicit AppearancePage(MailStore& store, QWidget* parent = nullptr);

    SenderList* trustedSenders() const { return trusted_; }
    SettingsRow* previewHeightRow() const { return previewHeightRow_; }
    ValueSlider* previewHeightSlider() const { return previewHeight_; }

protected:
    void refresh() override;

private:
    SegmentedControl* grouping_;
    SettingsRow* groupingRow_;
    ToggleSwitch* focusOnHover_;
    SegmentedControl* bubbles_;
    SettingsRow* bubblesRow_;
    ValueSlider* previewHeight_;
    SettingsRow* previewHeightRow_;
    SenderList* trusted_;
};

} // namespace wrenlow::app
