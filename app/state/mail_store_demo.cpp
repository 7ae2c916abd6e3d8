/*
 * Builds a demo account's session, released through deleteLater like the real sessions.
 */
#include "app/services/demo_mail/demo_mail_session.h"
#include "app/state/mail_store.h"

namespace wrenlow::app {

MailStore::SessionPtr MailStore::createDemoSession(const AccountPtr& account) {
    return SessionPtr(new DemoMailSession(account, options_.demo),
                      [](MailSession* session) { session->deleteLater(); });
}

} // namespace wrenlow::app
