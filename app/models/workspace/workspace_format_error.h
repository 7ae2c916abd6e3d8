#pragma once

#include "platform/error.h"

namespace wrenlow::app {

// A stored workspace record or workspace list that does not have the expected shape.
class WorkspaceFormatError : public wrenlow::Error {
public:
    explicit WorkspaceFormatError(const QString& detail)
        : Error(QStringLiteral("Unreadable workspace data: ") + detail) {}
};

} // namespace wrenlow::app
