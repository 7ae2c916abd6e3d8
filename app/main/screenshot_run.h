#pragma once

#include <QPointer>
#include <QStringList>

namespace wrenlow::app {

class WrenlowApp;

// `Wrenlow --screenshot FILE` (the host has already moved the process into a private, offscreen
// world): once the window's store is ready, adds the demo account when it is missing, waits
// until its conversations are on screen and the picture holds still, writes the main window as
// a PNG to FILE and ends the program with 0. When anything fails or takes longer than the time
// limit it prints "wrenlow: screenshot failed: " and the reason, and ends with 1.
// Does nothing when the arguments hold no "--screenshot".
void startScreenshotRun(QPointer<WrenlowApp> root, const QStringList& arguments);

} // namespace wrenlow::app
