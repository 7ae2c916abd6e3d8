#include "app/services/oauth/google_client_configuration.h"
#include "support/async_test.h"

#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

class GoogleClientConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override {
        try {
            test::runTask(store.remove(QString::fromLatin1(kGmailClientSecretItem)));
        } catch (const std::exception&) {
        }
    }

    QTemporaryDir dir;
    platform::Preferences preferences{dir.filePath(QStringLiteral("prefs.ini"))};
    // A service of its own so parallel tests never share the item.
    platform::SecureStore store{QStringLiteral("wrenlow-test-") +
                                QUuid::createUuid().toString(QUuid::WithoutBraces)};
};

} // namespace

TEST_F(GoogleClientConfigurationTest, UsesTheUsersClientOrTheBuildsOrNone) {
    // This build has no Google client of its own: without a preference there is no GmailAuth.
    ASSERT_TRUE(builtInGoogleClient().clientId.isEmpty());
    EXPECT_FALSE(test::runTask(makeGmailAuth(preferences, store)));
    preferences.setString(QString::fromLatin1(kGmailClientIdKey), QStringLiteral("   "));
    EXPECT_FALSE(test::runTask(makeGmailAuth(preferences, store)));

    // The user's own client: its ID from the preferences, its secret from the secure store.
    preferences.setString(QString::fromLatin1(kGmailClientIdKey),
                          QStringLiteral("123-abc.apps.example"));
    std::optional<GmailAuth> auth = test::runTask(makeGmailAuth(preferences, store));
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->clientId(), QStringLiteral("123-abc.apps.example"));
    EXPECT_FALSE(auth->hasClientSecret());

    test::runTask(store.write(QString::fromLatin1(kGmailClientSecretItem), QStringLiteral("s3")));
    auth = test::runTask(makeGmailAuth(preferences, store));
    ASSERT_TRUE(auth);
    EXPECT_TRUE(auth->hasClientSecret());
}
