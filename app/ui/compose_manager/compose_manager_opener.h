#pragma once

#include <QString>

class QWidget;

namespace wrenlow::app {

class ComposeManager;

inline constexpr int kComposeManagerWidth = 680;
inline constexpr int kComposeManagerHeight = 620;

// Opens "Drafts & Outbox" over `context`'s window at `section` ("drafts" or "outbox"): a
// 680 × 620 panel in a window at least 900 wide, else a full-height drawer. Null outside a
// window root.
ComposeManager* presentComposeManager(QWidget* context, const QString& section);
// Shows a manager already built (over any store) the same way.
void presentComposeManagerPanel(QWidget* context, ComposeManager* manager);

} // namespace wrenlow::app
