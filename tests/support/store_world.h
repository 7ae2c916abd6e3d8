#pragma once

// A private world for MailStore tests: its own preferences file, support directory, compose
// folder and keyring service, removed again afterwards.

#include "app/state/mail_store.h"
#include "support/async_test.h"
#include "support/test_servers.h"

#include <QTemporaryDir>
#include <QUuid>
#include <memory>

namespace wrenlow::test {

struct StoreWorld {
    QTemporaryDir dir;
    QString service =
        QStringLiteral("WrenlowStoreTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    ~StoreWorld() {
        const platform::SecureStore secure(service);
        try {
            runTask(secure.remove(QString::fromLatin1(app::AccountStore::accountsItem)));
        } catch (...) {
        }
    }

    app::AccountStore::Options storeOptions() const { return storeOptionsAt(dir.path(), service); }
    app::MailStoreOptions options(bool configurationOnly = false) const {
        return optionsAt(dir.path(), service, configurationOnly);
    }

    // The same storage seen from another process (given the folder and keyring service).
    static app::AccountStore::Options storeOptionsAt(const QString& root, const QString& service) {
        app::AccountStore::Options o;
        o.supportDirectory = root + QStringLiteral("/support");
        o.preferencesFile = root + QStringLiteral("/wrenlow.ini");
        o.secureService = service;
        return o;
    }
    static app::MailStoreOptions optionsAt(const QString& root, const QString& service,
                                           bool configurationOnly = false) {
        app::MailStoreOptions o;
        o.configurationOnly = configurationOnly;
        o.accountStore = storeOptionsAt(root, service);
        o.composeDirectory = root + QStringLiteral("/support");
        o.demo.connectDelay = std::chrono::milliseconds(0);
        o.demo.sendDelay = std::chrono::milliseconds(0);
        if (TestServers::available()) {
            o.extraCaCertificates = TestServers::caCertificates();
        }
        return o;
    }

    std::unique_ptr<app::MailStore> make(bool configurationOnly = false) const {
        return std::make_unique<app::MailStore>(options(configurationOnly));
    }

    // Saves accounts (and their order) as an earlier run would have left them.
    void seed(const QList<app::AccountConfig>& accounts) const {
        app::AccountStore store(storeOptions());
        runTask(store.save(accounts));
        store.saveAccountOrder(accounts);
    }

    // Another view of the same storage (what the next start would read).
    std::unique_ptr<app::AccountStore> storage() const {
        return std::make_unique<app::AccountStore>(storeOptions());
    }
};

// An IMAP account on the test Dovecot (implicit TLS, verified against the test CA).
inline app::AccountConfig dovecotAccount(const TestAccount& user) {
    app::AccountConfig a;
    a.id = app::MailStore::newId();
    a.displayName = QStringLiteral("Tester");
    a.email = user.email;
    a.kind = app::AccountKind::imap;
    a.incomingHost = TestServers::hostName();
    a.incomingPort = TestServers::imapsPort();
    a.incomingSecurity = app::Security::ssl;
    a.outgoingHost = TestServers::hostName();
    a.outgoingPort = TestServers::submissionsPort();
    a.outgoingSecurity = app::Security::ssl;
    a.password = user.password;
    return a;
}

// An account whose server refuses every connection at once (port 1 on loopback).
inline app::AccountConfig offlineAccount(const QString& id) {
    app::AccountConfig a;
    a.id = id;
    a.email = id + QStringLiteral("@example.test");
    a.kind = app::AccountKind::imap;
    a.incomingHost = QStringLiteral("127.0.0.1");
    a.incomingPort = 1;
    a.outgoingHost = QStringLiteral("127.0.0.1");
    a.outgoingPort = 1;
    a.password = QStringLiteral("secret-") + id;
    return a;
}

inline QStringList idsOf(const QList<app::MailStore::AccountPtr>& accounts) {
    QStringList ids;
    for (const auto& a : accounts) {
        ids.append(a->id);
    }
    return ids;
}

} // namespace wrenlow::test
