#pragma once

#include "app/models/account/account_kind.h"

#include <QCoroTask>
#include <QString>

namespace wrenlow::app {

class GmailAuth;
class MicrosoftAuth;

struct OAuthRefreshResult {
    QString tokenJson;   // the new token's own JSON text, for the account record
    QString accessToken; // for the login retry
};

// The bearer token inside an account's stored token JSON; empty when unreadable.
QString oauthAccessToken(const QString& tokenJson);

// Asks the provider's authenticator for a fresh token in exchange for `tokenJson`.
QCoro::Task<OAuthRefreshResult> refreshOAuthToken(AccountKind kind, GmailAuth* gmailAuth,
                                                  MicrosoftAuth* microsoftAuth, QString tokenJson);

} // namespace wrenlow::app
