#pragma once

#include "app/services/oauth/gmail_auth.h"
#include "app/services/oauth/microsoft_auth.h"
#include "app/ui/add_account/connection_test.h"

namespace wrenlow::app {

// What the add-account sheet reaches outside the program: the providers' sign-in endpoints
// and the browser (through the URL opener), and how it tries a new account's servers. The
// defaults are the real ones; tests point them at local servers and play the browser.
struct AddAccountEnvironment {
    GmailAuthSettings gmail;
    MicrosoftAuthSettings microsoft;
    // The trusted authorities come from the window's store; the rest from here.
    ConnectionTestOptions connectionTest;

    static AddAccountEnvironment& current();
    // Back to the defaults.
    static void reset();
};

} // namespace wrenlow::app
