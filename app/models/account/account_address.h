#pragma once

#include <QString>
#include <optional>

namespace wrenlow::app {

// The address an account sends as: an optional display name and the e-mail address.
// Same shape as the mail library's address record ({name, email}, empty name = none).
struct AccountAddress {
    std::optional<QString> name;
    QString email;

    // The display name, or the empty text when there is none.
    QString nameOrEmpty() const { return name.value_or(QString()); }

    friend bool operator==(const AccountAddress&, const AccountAddress&) = default;
};

} // namespace wrenlow::app
