#pragma once

#include "platform/error.h"

namespace wrenlow::app {

// A stored account record or account list that does not have the expected shape.
class AccountFormatError : public wrenlow::Error {
public:
    explicit AccountFormatError(const QString& detail)
        : Error(QStringLiteral("Unreadable account data: ") + detail) {}
};

} // namespace wrenlow::app
