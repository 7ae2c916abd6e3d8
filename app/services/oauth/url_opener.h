#pragma once

#include <QUrl>
#include <functional>

namespace wrenlow::app {

// Opens an address in the user's default browser; false when that could not be done.
using UrlOpener = std::function<bool(const QUrl&)>;

// The system's opener (QDesktopServices).
UrlOpener systemUrlOpener();

} // namespace wrenlow::app
