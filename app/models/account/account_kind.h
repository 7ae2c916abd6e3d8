#pragma once

#include <QString>
#include <optional>

namespace wrenlow::app {

// Which kind of mailbox an account is. The stored form is the value's name.
enum class AccountKind { gmail, microsoft, imap, pop3, demo };

// "gmail", "microsoft", ...: the stored form.
QString accountKindName(AccountKind kind);

// The value whose name is exactly `name` (case-sensitive), or none.
std::optional<AccountKind> accountKindFromName(const QString& name);

// "AccountKind.gmail": the diagnostic form used in log lines.
QString accountKindDiagnostic(AccountKind kind);

} // namespace wrenlow::app
