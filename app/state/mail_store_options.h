#pragma once

#include "app/services/account_store/account_store.h"
#include "app/services/demo_mail/demo_mail_session.h"
#include "app/services/message_body_cache/message_body_cache.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <chrono>

namespace wrenlow::app {

class Olv;

// How a MailStore is built. Every default is the figure the client ships with; tests shorten
// the time limits or point the storage at a private folder.
struct MailStoreOptions {
    // A settings window's store: reads and writes the configuration, never connects.
    bool configurationOnly = false;

    AccountStore::Options accountStore;
    QString composeDirectory; // empty: the application-support directory
    MessageBodyCacheLimits bodyCacheLimits;

    // The window's design tokens; the store applies the workspace theme and the shell geometry
    // to them. None: nothing is applied (a store without a window, tests).
    Olv* olv = nullptr;

    // Extra certificate authorities every mail session trusts besides the system ones (a
    // private server's CA).
    QList<QSslCertificate> extraCaCertificates;

    // The demo account's simulated waits.
    DemoMailSessionOptions demo;

    // The mail sessions' time limits, reconnect back-off and extensions (their certificate
    // authorities are the ones above).
    MailSessionOptions session;
    // A connect that failed for a reason a retry may fix (not a refused sign-in) is tried
    // again after this wait, doubled after each failure up to the maximum.
    std::chrono::milliseconds connectRetryDelay{2000};
    std::chrono::milliseconds maxConnectRetryDelay{120000};
    // A page of the history backfill that failed is asked for again after this wait (doubled
    // after each failure up to 16 times as long).
    std::chrono::milliseconds backfillRetryDelay{30000};
    // A mailbox whose server reported a change it could not pin to a message is checked
    // again once such reports stop for this long.
    std::chrono::milliseconds mailboxCheckDebounce{500};

    // Time limits of the server calls the store makes itself.
    std::chrono::milliseconds conversationSearchTimeout{12000};
    std::chrono::milliseconds serverSearchTimeout{20000};
    std::chrono::milliseconds mailboxActionTimeout{15000}; // archive, delete, junk, move
    std::chrono::milliseconds deliveryTimeout{30000};
    std::chrono::milliseconds searchDebounce{450};
    // From this many searchable records, the search field's word index is read on the worker
    // while the first keystrokes read the texts directly.
    int searchIndexInBackgroundFrom = 5000;
    // How long the "checking for new mail" indicator waits for a manual check; the check
    // itself goes on.
    std::chrono::milliseconds manualRefreshIndicatorLimit{8000};
    // The pause between two older pages of the history backfill.
    std::chrono::milliseconds backfillPace{650};
    // The new-mail check after a pushed message, once pushes stop for this long.
    std::chrono::milliseconds incomingSyncDebounce{2000};
    // Catalog promotions within this time of each other give one folder-cache save.
    std::chrono::milliseconds catalogPromotionSaveDelay{1200};
    // The longest the "loading conversation history" indicator stays on.
    std::chrono::milliseconds historyIndicatorCap{4000};
    std::chrono::milliseconds outboxUndoWindow{10000};
    // A due message whose account is offline goes out when the account connects; the outbox
    // also looks again after this wait.
    std::chrono::milliseconds outboxOfflineRetry{30000};
    // Retries of an Inbox "mark all read" the server has not confirmed: the first, the second,
    // then every later one.
    std::chrono::milliseconds inboxReadRetryFirst{15000};
    std::chrono::milliseconds inboxReadRetrySecond{60000};
    std::chrono::milliseconds inboxReadRetryLater{300000};

    // The desktop's notification server on the session bus; empty: the freedesktop name and
    // object path.
    QString notificationService;
    QString notificationPath;
    // The background runs' inbox snapshots; empty: "background_inbox" in the account store's
    // support directory.
    QString backgroundSnapshotDirectory;
    // The same answer to a notification repeated within this time is one click.
    std::chrono::milliseconds notificationRouteRepeatWindow{5000};
};

} // namespace wrenlow::app
