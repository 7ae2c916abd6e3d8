#pragma once

#include <QString>
#include <optional>

namespace wrenlow::app {

// Transport security of one server connection of an account.
//   ssl      TLS from the first byte (IMAPS 993, SMTPS 465)
//   starttls plain connection upgraded with STARTTLS (RFC 3207, RFC 2595)
//   plain    no encryption
enum class Security { ssl, starttls, plain };

// "ssl", "starttls", "plain": the stored form.
QString securityName(Security security);

// The value whose name is exactly `name` (case-sensitive), or none.
std::optional<Security> securityFromName(const QString& name);

// "Security.ssl": the diagnostic form used in log lines.
QString securityDiagnostic(Security security);

} // namespace wrenlow::app
