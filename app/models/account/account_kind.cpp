/*
 * Keeps the AccountKind names in one five-row table that both directions search in order, so a
 * value and its name always come from the same row; the diagnostic form is that name after
 * "AccountKind.".
 */
#include "app/models/account/account_kind.h"

#include <array>

namespace wrenlow::app {

namespace {

struct KindName {
    AccountKind kind;
    const char* name;
};

constexpr std::array<KindName, 5> kKindNames{{
    {AccountKind::gmail, "gmail"},
    {AccountKind::microsoft, "microsoft"},
    {AccountKind::imap, "imap"},
    {AccountKind::pop3, "pop3"},
    {AccountKind::demo, "demo"},
}};

} // namespace

QString accountKindName(AccountKind kind) {
    for (const auto& entry : kKindNames) {
        if (entry.kind == kind) {
            return QString::fromLatin1(entry.name);
        }
    }
    // Reached only for a value outside the table, which then gets the empty text as its name.
    return {};
}

std::optional<AccountKind> accountKindFromName(const QString& name) {
    for (const auto& entry : kKindNames) {
        if (name == QLatin1String(entry.name)) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

QString accountKindDiagnostic(AccountKind kind) {
    return QStringLiteral("AccountKind.") + accountKindName(kind);
}

} // namespace wrenlow::app
