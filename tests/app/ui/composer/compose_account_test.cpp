// Which account a composer sends from, step by step.

#include "app/ui/composer/compose_account.h"
#include "app/ui/composer/text_printing.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

using Facts = AccountResolutionFacts;

} // namespace

// Each account is listed as id, connected, in the current scope; the comment below gives the four
// accounts' states.
TEST(ResolveComposerAccount, FollowsTheOrderOfPreference) {
    // a: offline, in scope; b: connected, out of scope; c: connected, in scope; d: offline.
    const QList<Facts::Account> accounts{
        {u("a"), false, true}, {u("b"), true, false}, {u("c"), true, true}, {u("d"), false, false}};
    // No account here is connected; only a is in scope.
    const QList<Facts::Account> offline{{u("a"), false, true}, {u("d"), false, false}};
    // All offline and out of scope, with d listed first.
    const QList<Facts::Account> offlineOutOfScope{{u("d"), false, false}, {u("a"), false, false}};
    struct Case {
        const char* name;
        Facts facts;
        std::optional<QString> expected;
    };
    // After the accounts, the three optional ids are the source message's account, the requested
    // account and the selected account. The first one that exists wins, except that an offline
    // selection yields to a connected account. In "gone", both unknown ids are skipped and the
    // connected selection b is taken. In the two-account case, a is in scope but offline, so the
    // first connected account, b, is taken. With no accounts the result is empty, whatever ids are
    // given.
    const Case cases[] = {
        {"the source's account before everything", {accounts, u("d"), u("b"), u("c")}, u("d")},
        {"the requested account", {accounts, std::nullopt, u("a"), u("c")}, u("a")},
        {"a requested account that is gone is passed over",
         {accounts, u("gone"), u("gone"), u("b")},
         u("b")},
        {"the selected account while connected",
         {accounts, std::nullopt, std::nullopt, u("b")},
         u("b")},
        {"an offline selection gives way to the first connected account of the scope",
         {accounts, std::nullopt, std::nullopt, u("a")},
         u("c")},
        {"then the first connected account of all",
         {{{u("a"), false, true}, {u("b"), true, false}}, std::nullopt, std::nullopt, u("a")},
         u("b")},
        {"nothing connected: the selected account",
         {offline, std::nullopt, std::nullopt, u("d")},
         u("d")},
        {"nothing connected, nothing selected: the first of the scope",
         {{{u("d"), false, false}, {u("a"), false, true}},
          std::nullopt,
          std::nullopt,
          std::nullopt},
         u("a")},
        {"then the first account",
         {offlineOutOfScope, std::nullopt, std::nullopt, std::nullopt},
         u("d")},
        {"no accounts", {{}, u("a"), u("a"), u("a")}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveComposerAccountId(c.facts), c.expected) << c.name;
    }
}
