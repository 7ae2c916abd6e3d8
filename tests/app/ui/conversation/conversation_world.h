#pragma once

// A store with one account that never connects and hand-made conversations in its Inbox, for
// the conversation view's tests.

#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "app/theme/olv.h"
#include "support/store_world.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace wrenlow::app {

// Lists the account's mailboxes as a connection would.
class ThreadIndexTestAccess {
public:
    static void listMailboxes(MailStore& store, const QString& accountId) {
        store.mailboxes_.insert(accountId, {box(QStringLiteral("INBOX"), MailboxRole::Inbox),
                                            box(QStringLiteral("Sent"), MailboxRole::Sent)});
    }
    static MailboxInfo box(const QString& path, MailboxRole role) {
        return MailboxInfo{path, path, QLatin1Char('/'), role, {}, true};
    }
};

} // namespace wrenlow::app

namespace wrenlow::test {

inline const QString kAccount = QStringLiteral("acct-a");
inline const QString kMe = QStringLiteral("acct-a@example.test");

struct Letter {
    QString id; // Message-ID local part
    QString from = QStringLiteral("Ann Archer <ann@example.test>");
    QString to = kMe;
    QString subject = QStringLiteral("Plans");
    int minute = 0; // minutes after the first message
    QString body;   // default: a line naming the id
    bool envelopeOnly = false;
};

inline QDateTime letterDate(int minute) {
    return QDateTime(QDate(2026, 11, 2), QTime(9, 0), Qt::UTC).addSecs(qint64(minute) * 60);
}

inline QByteArray rfc822(const Letter& l) {
    const QString body =
        l.body.isEmpty() ? QStringLiteral("Message %1 about the plans.").arg(l.id) : l.body;
    return ("From: " + l.from + "\r\nTo: " + l.to + "\r\nSubject: " + l.subject + "\r\nDate: " +
            letterDate(l.minute).toString(Qt::RFC2822Date) + "\r\nMessage-ID: <" + l.id +
            "@conv.test>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
            body + "\r\n")
        .toUtf8();
}

inline mail::MessagePtr makeLetter(const Letter& l, quint32 uid) {
    mail::MessagePtr message;
    if (l.envelopeOnly) {
        // What the folder cache restores: headers only, marked as missing the body.
        mail::MessagePtr full = mail::MimeMessage::parse(rfc822(l));
        QByteArray headers;
        for (const auto& h : full->headers()) {
            headers += h.name + ": " + h.value + "\r\n";
        }
        headers += QByteArray(mail::kEnvelopeOnlyHeader) + ": 1\r\n\r\n";
        message = mail::MimeMessage::parse(headers);
    } else {
        message = mail::MimeMessage::parse(rfc822(l));
    }
    message->setUid(uid);
    message->setSeen(true);
    return message;
}

// `count` letters from Ann, a minute apart, ids "m1".."mN".
inline QList<Letter> letters(int count, int firstMinute = 0) {
    QList<Letter> out;
    for (int i = 1; i <= count; ++i) {
        Letter l;
        l.id = QStringLiteral("m%1").arg(i);
        l.minute = firstMinute + i;
        out.append(l);
    }
    return out;
}

struct ConversationWorld {
    StoreWorld world;
    std::unique_ptr<app::MailStore> store;
    app::Olv olv;
    QList<mail::MessagePtr> inbox;
    quint32 nextUid = 1;

    ConversationWorld() {
        world.seed({offlineAccount(kAccount)});
        store = world.make();
        runTask(store->init());
        app::ThreadIndexTestAccess::listMailboxes(*store, kAccount);
        runTask(store->selectAccount(kAccount));
        settle();
    }

    // Lets the store finish what selecting the account started (its folder load, which may
    // fill pools and bodies), so that a test's own pools are not overtaken by it.
    void settle() {
        QElapsedTimer quiet;
        quiet.start();
        const QMetaObject::Connection c =
            QObject::connect(store.get(), &app::MailStore::changed, [&quiet] { quiet.restart(); });
        waitUntil([&] { return quiet.elapsed() > 150; }, 3000);
        QObject::disconnect(c);
    }
    ~ConversationWorld() {
        if (store) {
            store->dispose();
        }
    }

    static QString inboxKey() { return kAccount + QStringLiteral("|INBOX"); }
    static QString threadId() { return QStringLiteral("people:ann@example.test"); }

    // Adds letters to the Inbox (newest first, as the server lists them).
    QList<mail::MessagePtr> add(const QList<Letter>& more) {
        QList<mail::MessagePtr> made;
        for (const Letter& l : more) {
            made.append(makeLetter(l, nextUid++));
        }
        for (const mail::MessagePtr& m : made) {
            inbox.prepend(m);
        }
        store->setPool(inboxKey(), inbox);
        return made;
    }

    // Puts the full body of an envelope-only letter into the body cache (where the store's
    // hydration finds it without a server).
    void cacheBody(const Letter& l, const mail::MessagePtr& envelope) {
        const std::optional<app::MessageBodyCacheKey> key =
            store->bodyCacheKeyFor(envelope, kAccount, inboxKey());
        ASSERT_TRUE(key);
        Letter full = l;
        full.envelopeOnly = false;
        QList<std::pair<app::MessageBodyCacheKey, QByteArray>> entries;
        entries.append({*key, rfc822(full)});
        runTask(store->bodyCache().writeMany(entries));
    }
};

// A top-level window of a given size holding one screen.
struct TestWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    explicit TestWindow(int width = 900, int height = 700) { window->resize(width, height); }
    template <typename W> W* hold(W* widget) {
        widget->setParent(window.get());
        widget->setGeometry(window->rect());
        window->show();
        widget->show();
        return widget;
    }
};

} // namespace wrenlow::test
