/*
 * Chooses which Google OAuth client to sign in with and builds a GmailAuth from it. A client ID
 * set in the preferences wins and is paired with a secret read from the secure store; otherwise
 * the pair compiled into the build is used. Both paths return a task, so makeGmailAuth awaits
 * either one in the same way.
 */
#include "app/services/oauth/google_client_configuration.h"

#include "platform/log.h"

namespace wrenlow::app {

#ifndef WRENLOW_GOOGLE_CLIENT_ID
// Builds without this definition get an empty ID, which makeGmailAuth turns into no GmailAuth.
#define WRENLOW_GOOGLE_CLIENT_ID ""
#endif
#ifndef WRENLOW_GOOGLE_CLIENT_SECRET
#define WRENLOW_GOOGLE_CLIENT_SECRET ""
#endif

namespace {

QCoro::Task<GoogleClientPair> readSecret(QString clientId, platform::SecureStore secureStore) {
    GoogleClientPair pair{std::move(clientId), QString()};
    const QString item = QString::fromLatin1(kGmailClientSecretItem);
    // Only std::exception failures are caught and logged; the pair then keeps an empty secret, and
    // sign-in goes on without one.
    try {
        const std::optional<QString> secret = co_await secureStore.read(item);
        pair.clientSecret = secret.value_or(QString());
    } catch (const std::exception& error) {
        platform::logLine(QStringLiteral("olvane: reading the Google client secret failed: ") +
                          QString::fromUtf8(error.what()));
    }
    co_return pair;
}

QCoro::Task<std::optional<GmailAuth>> authFor(QCoro::Task<GoogleClientPair> pending,
                                              GmailAuthSettings settings) {
    const GoogleClientPair pair = co_await std::move(pending);
    // An ID of only whitespace counts as absent. A kept ID is passed on trimmed, and the secret is
    // passed as it was read.
    if (pair.clientId.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    co_return GmailAuth(pair.clientId.trimmed(), pair.clientSecret, std::move(settings));
}

} // namespace

GoogleClientPair builtInGoogleClient() {
    return {QString::fromUtf8(WRENLOW_GOOGLE_CLIENT_ID),
            QString::fromUtf8(WRENLOW_GOOGLE_CLIENT_SECRET)};
}

QCoro::Task<GoogleClientPair> readGoogleClient(const platform::Preferences& preferences,
                                               platform::SecureStore secureStore) {
    // Read the preference now: the caller's object is not ours to hold across a wait.
    const QString clientId = preferences.getString(QString::fromLatin1(kGmailClientIdKey));
    // The check uses the trimmed text, but the untrimmed ID is the one passed on; authFor trims it
    // later.
    if (clientId.trimmed().isEmpty()) {
        GoogleClientPair builtIn = builtInGoogleClient();
        // Wraps the ready pair in a coroutine that returns at once, because the function must give
        // back a task on both paths.
        return [](GoogleClientPair pair) -> QCoro::Task<GoogleClientPair> {
            co_return pair;
        }(std::move(builtIn));
    }
    return readSecret(clientId, std::move(secureStore));
}

QCoro::Task<std::optional<GmailAuth>> makeGmailAuth(const platform::Preferences& preferences,
                                                    platform::SecureStore secureStore,
                                                    GmailAuthSettings settings) {
    // readGoogleClient is a plain function, so it reads the preference at once, while the caller's
    // object is still valid; authFor only holds the resulting task.
    return authFor(readGoogleClient(preferences, std::move(secureStore)), std::move(settings));
}

} // namespace wrenlow::app
