#pragma once

#include <QString>
#include <exception>

namespace wrenlow::app {

// An account's connection or server error in the words the sidebar shows. First match wins
// (case-sensitive): a refused sign-in (a login error of the mail library, or
// "AUTHENTICATIONFAILED" or "authentication" in the text), an unreachable server (a socket-level
// failure, or "Connection" in the text), else the text itself, cut to 160 characters and an
// ellipsis when longer.
QString friendlyConnectionError(const std::exception_ptr& error);
// The same on a text; `socketLevel` tells whether the failure came from the socket itself.
QString friendlyConnectionErrorText(const QString& text, bool socketLevel);

} // namespace wrenlow::app
