#pragma once

#include <QByteArray>

namespace wrenlow::app {

class MailStore;

// A digest of everything a settings window shows and edits in a store: accounts (with their
// credentials, so a changed password counts), workspaces and the current one, the
// all-workspaces theme, the sidebar, display and mail-check settings, the notification switch
// and the sender lists. Two stores with the same digest show the same settings. Mail, sessions
// and selection do not count.
QByteArray configurationFingerprint(const MailStore& store);

} // namespace wrenlow::app
