#pragma once

class QWidget;

namespace wrenlow::app {

class AddAccountSheet;

// Opens the add-account sheet: a 720 × 520 overlay in windows at least 900 wide and in the
// settings window, else a page over the whole window. Null without a window or store.
AddAccountSheet* showAddAccountSheet(QWidget* context);

} // namespace wrenlow::app
