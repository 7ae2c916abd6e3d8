#pragma once

#include "app/ui/settings/settings_page.h"

#include <QList>
#include <utility>

namespace wrenlow::app {

// "Shortcuts": the fixed list of keyboard shortcuts, with this desktop's keys.
class ShortcutsPage : public SettingsPage {
    Q_OBJECT

public:
    // (action, keys) in the order shown; keys as written on this desktop ("Ctrl+N").
    static const QList<std::pair<QString, QString>>& shortcuts();

    explicit ShortcutsPage(MailStore& store, QWidget* parent = nullptr);

protected:
    void refresh() override {}
};

} // namespace wrenlow::app
