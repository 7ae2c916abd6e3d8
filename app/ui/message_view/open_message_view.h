#pragma once

#include "mail/mime/mime_message.h"

#include <QRect>

class QWidget;

namespace wrenlow::app {

class MailStore;
class Olv;

// Opens a message from a bubble. In a window at least 720 wide a message with HTML opens in
// the HTML reader overlay (scaling in from `windowRect`, the bubble in window coordinates),
// any other in the reading pane; in a narrower window a full-screen page shows it.
void openMessageView(QWidget* context, MailStore& store, Olv& olv, mail::MessagePtr message,
                     QRect windowRect);

} // namespace wrenlow::app
