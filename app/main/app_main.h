#pragma once

#include "platform/engine/engine.h"

#include <QCoroTask>
#include <QRgb>
#include <QStringList>

namespace wrenlow::app {

// The app's entry point. The host runs it once in the main window's engine with the process
// arguments, and the multi-window facility once more in every window the app opens. It
// decides the window's role from `arguments` and completes once the root of that role is the
// engine's root.
QCoro::Task<> main(platform::Engine& engine, QStringList arguments);

// Tells the native main window which colour to paint behind the content ("setBackingColor"
// on "wrenlowapp/main_window", the colour as a 32-bit ARGB integer). Every failure (no such
// channel, an error reply) is swallowed: the window then keeps its own default.
QCoro::Task<> syncNativeBackingColor(platform::Engine& engine, QRgb argb);

} // namespace wrenlow::app
