#pragma once

#include "app/services/oauth/gmail_auth.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace wrenlow::app {

// Preference key of the user's own Google client ID and secure-store item of its secret.
inline constexpr char kGmailClientIdKey[] = "gmail.clientId";
inline constexpr char kGmailClientSecretItem[] = "gmail.clientSecret";

struct GoogleClientPair {
    QString clientId;
    QString clientSecret;
};

// The Google client this build was configured with (the WRENLOW_GOOGLE_CLIENT_ID and
// WRENLOW_GOOGLE_CLIENT_SECRET compile definitions); empty when the build has none.
GoogleClientPair builtInGoogleClient();

// The Google client to sign in with: "gmail.clientId" and its secret from the secure store, or
// the build's pair when the preference is absent or empty. A secure store that cannot be read
// gives an empty secret (Google's installed-app clients work without one).
QCoro::Task<GoogleClientPair> readGoogleClient(const platform::Preferences& preferences,
                                               platform::SecureStore secureStore);

// A GmailAuth for that client, or nothing when there is no client ID (Google sign-in is then
// not configured).
QCoro::Task<std::optional<GmailAuth>> makeGmailAuth(const platform::Preferences& preferences,
                                                    platform::SecureStore secureStore,
                                                    GmailAuthSettings settings = {});

} // namespace wrenlow::app
