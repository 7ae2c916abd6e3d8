/*
 * Builds on disk the start-up state a mail store restores: four IMAP accounts whose servers refuse
 * connections, and twenty folder caches of 5000 generated envelopes each, saved with
 * serializeFolderCache through AccountStore. `generated` derives each envelope from its account,
 * pool and index alone, so every run writes the same caches. A World is either built fresh (the
 * const char* constructor, optionally kept in a given directory) or reopened from a kept
 * directory, whose service file names the secure-store service. storeOptions and options point the
 * stores at that directory, and the destructor removes the accounts item from the secure store
 * unless the world is kept.
 */
#pragma once

// The folder-cache world of the start-up benchmarks: four IMAP accounts that cannot connect
// (port 1 refuses at once, so nothing but the caches is measured) and 20 folder caches of
// 5000 envelopes each, written by the real serializer through the real account store. The
// four Inbox pools are the unified Inbox a window opens with.

#include "app/models/thread/thread_builder.h"
#include "app/state/folder_cache/folder_cache_codec.h"
#include "app/state/mail_store.h"
#include "mail/mime/mail_envelope.h"
#include "platform/secure_store.h"
#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace wrenlow::bench {

using namespace wrenlow::app;

inline constexpr int kPools = 20;
inline constexpr int kPerPool = 5000;
inline constexpr int kAccounts = 4;

inline const char* const kFirst[] = {"Ann", "Bob", "Cleo", "Dev", "Emil", "Fay", "Gus", "Hana"};
inline const char* const kWords[] = {"budget", "launch", "meeting", "draft", "invoice", "trip",
                                     "review", "photos", "notes",   "plan",  "update",  "dinner"};

// The sender cycles over 400 people: for pool 3 and n 10, person is (70 + 3) % 400 = 73, named
// kFirst[73 % 8] = "Bob" plus " 73". The date steps back one hour per n and one minute per pool,
// so a higher n is an older message.
inline mail::MessagePtr generated(int account, int pool, int n) {
    mail::MailEnvelope e;
    const int person = (n * 7 + pool) % 400;
    const QByteArray name = QByteArray(kFirst[person % 8]) + ' ' + QByteArray::number(person);
    e.from = {{name, "p" + QByteArray::number(person) + "@example.test"}};
    e.to = {{"", "me" + QByteArray::number(account) + "@example.test"}};
    e.subject = QByteArray(kWords[n % 12]) + ' ' + kWords[(n / 12) % 12] + " #" +
                QByteArray::number(n % 900);
    const QDateTime date = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC)
                               .addSecs(-qint64(n) * 3600 - pool * 60);
    e.date = date.toString(Qt::RFC2822Date).toLatin1();
    e.messageId = "<b" + QByteArray::number(pool) + "." + QByteArray::number(n) + "@example.test>";
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
    // UIDs run from 5000 at n 0 down to 1 at n 4999, so the newest message carries the highest
    // UID.
    m->setUid(quint32(kPerPool - n));
    m->setSequenceId(quint32(kPerPool - n));
    // n stays below kPerPool, so n % 5000 is n itself and sizes run from 2000 to 6999.
    m->setSize(2000 + n % 5000);
    // Every fifth message (n = 0, 5, 10, …) is left unread.
    m->setSeen(n % 5 != 0);
    return m;
}

// The accounts and their 20 folder caches, built once with the serializer.
struct World {
    // Declared before dir so it is constructed first: the fresh-world constructor reads tmp.path()
    // while initializing dir.
    QTemporaryDir tmp;
    QDir dir;
    // A new service name per World, so each world's keyring item is its own; the reopening
    // constructor replaces it with the saved name.
    QString service = QStringLiteral("WrenlowBench-") + QUuid::createUuid().toString();
    QList<AccountConfig> accounts;
    // The serialized text of pool 0, the first account's Inbox.
    QByteArray oneDocument;
    // Cache file paths in pool order, read by dropPageCache.
    QStringList files;
    bool keep = false;

    AccountStore::Options storeOptions() const {
        AccountStore::Options o;
        o.supportDirectory = dir.filePath(QStringLiteral("support"));
        o.preferencesFile = dir.filePath(QStringLiteral("wrenlow.ini"));
        o.secureService = service;
        return o;
    }
    MailStoreOptions options() const {
        MailStoreOptions o;
        o.accountStore = storeOptions();
        o.composeDirectory = dir.filePath(QStringLiteral("support"));
        return o;
    }

    // An earlier --prepare run's world.
    explicit World(const QString& existing) : dir(existing) {
        // If the service file cannot be opened, the freshly generated name stays in place.
        QFile f(dir.filePath(QStringLiteral("service")));
        if (f.open(QIODevice::ReadOnly)) {
            service = QString::fromUtf8(f.readAll());
        }
    }

    // A new world; kept on disk (with its keyring item) when `keepIn` is given.
    explicit World(const char*, const QString& keepIn = QString())
        : dir(keepIn.isEmpty() ? tmp.path() : keepIn), keep(!keepIn.isEmpty()) {
        // A kept world writes its service name, so a later World(existing) reaches the same
        // secure-store item.
        if (keep) {
            QFile f(dir.filePath(QStringLiteral("service")));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(service.toUtf8());
            }
        }
        for (int a = 0; a < kAccounts; ++a) {
            AccountConfig c;
            c.id = MailStore::newId();
            c.email = QStringLiteral("me%1@example.test").arg(a);
            c.kind = AccountKind::imap;
            c.incomingHost = QStringLiteral("127.0.0.1");
            c.incomingPort = 1; // refuses at once: nothing but the caches
            c.outgoingHost = c.incomingHost;
            c.outgoingPort = 1;
            c.password = QStringLiteral("x");
            accounts.append(c);
        }
        AccountStore store(storeOptions());
        // The accounts are saved to completion before their order is saved and before any cache is
        // written.
        runTask(store.save(accounts));
        store.saveAccountOrder(accounts);
        for (int p = 0; p < kPools; ++p) {
            // Pools go round-robin over the accounts: pool 6 belongs to account 2 with key
            // "<id>|Folder6", while pools 0 to 3 become each account's "<id>|INBOX" with the inbox
            // flag.
            const int a = p % kAccounts;
            FolderCacheSnapshot snapshot;
            snapshot.accountId = accounts[a].id;
            snapshot.key = accounts[a].id + QStringLiteral("|Folder") + QString::number(p);
            if (p < kAccounts) {
                snapshot.key = accounts[a].id + QStringLiteral("|INBOX");
                snapshot.flag = QStringLiteral("inbox");
            }
            snapshot.page = 84;
            snapshot.uidValidity = 1;
            for (int n = 0; n < kPerPool; ++n) {
                snapshot.entries.append({generated(a, p, n), QString()});
            }
            const QByteArray text = serializeFolderCache(snapshot);
            if (p == 0) {
                oneDocument = text;
            }
            runTask(store.saveFolderCache(snapshot.key, QString::fromUtf8(text)));
            // The path is asked of the store after saving, so it is the file the store actually
            // wrote.
            files.append(store.folderCacheFilePath(snapshot.key));
        }
    }
    // Removal errors are swallowed because an exception leaving a destructor would terminate the
    // program.
    ~World() {
        if (keep) {
            return;
        }
        try {
            runTask(platform::SecureStore(service).remove(
                QString::fromLatin1(AccountStore::accountsItem)));
        } catch (...) {
        }
    }

    // Drops the cache files from the page cache: the kernel's knob when allowed, else advice
    // per file.
    bool dropPageCache() const {
        ::sync();
        // sync runs first so that dirty pages are written out and can be dropped. Writing "1"
        // needs privileges; true is returned only when the write succeeded.
        if (FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
            const bool ok = std::fputs("1", f) >= 0;
            std::fclose(f);
            if (ok) {
                return true;
            }
        }
        // Fallback: advise the kernel per file to drop these files' cached pages; false tells the
        // caller that only these files were treated.
        for (const QString& path : files) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        return false;
    }
};

// Resident memory of this process now (VmRSS) or at its peak (VmHWM), in KiB.
inline qint64 statusKiB(const char* field) {
    // For a line like "VmRSS:   123456 kB", the "VmRSS:" prefix is cut, the rest trimmed and its
    // first space-separated token 123456 returned; -1 when the file cannot be read or the field is
    // absent.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Counts records across all of the store's pools, whichever account owns them.
inline qint64 restoredCount(const MailStore& store) {
    qint64 n = 0;
    for (const auto& pool : store.pools()) {
        n += pool.size();
    }
    return n;
}

} // namespace wrenlow::bench
