#pragma once

#include "platform/error.h"

namespace wrenlow::app {

// A sign-in or token request failed; the text is shown on the add-account screen as it is.
class OAuthError : public Error {
public:
    using Error::Error;
};

// No answer in time: the browser never came back to the listener, or a token or user-information
// request ran past its limit.
class OAuthTimeout : public OAuthError {
public:
    using OAuthError::OAuthError;
};

} // namespace wrenlow::app
