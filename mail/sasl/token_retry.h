#pragma once

#include "mail/sasl/credentials.h"

#include <QCoroTask>
#include <QString>
#include <functional>

namespace wrenlow::mail::sasl {

// One XOAUTH2 sign-in attempt with the given access token; throws AuthenticationError when
// the server refuses the token.
using TokenSignIn = std::function<QCoro::Task<>(QString token)>;

// Signs in with the account's token (asking for one first when there is none). When the
// server refuses a token the account already had and a fresh one can be asked for, signs in
// once more with the fresh one; a second refusal reaches the caller.
QCoro::Task<> signInWithTokenRetry(Credentials credentials, TokenSignIn signIn);

} // namespace wrenlow::mail::sasl
