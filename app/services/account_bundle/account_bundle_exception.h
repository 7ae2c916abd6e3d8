#pragma once

#include "platform/error.h"

namespace wrenlow::app {

// A failure of exporting or importing an account bundle. Its text is meant for the user and
// is shown unchanged.
class AccountBundleException : public wrenlow::Error {
public:
    explicit AccountBundleException(const QString& message) : Error(message) {}
};

} // namespace wrenlow::app
