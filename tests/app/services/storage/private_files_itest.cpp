// Everything the client writes for one user (preferences, accounts, folder caches, whole
// message bodies, portraits, drafts) is readable by that user only, after a real sync against
// the test Dovecot, also where an earlier version left folders and files open to others.

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "support/store_world.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Upper bound in milliseconds for each wait on the test server or the store.
constexpr int kConnectMs = 20000;

// A small plain-text message for delivery. n goes into the subject, the Message-ID and the single
// minute digit of the Date, which is why the loop below keeps n at 1 and 2.
QByteArray message(const QString& to, int n) {
    return "From: Sender <sender@example.test>\r\nTo: " + to.toUtf8() + "\r\nSubject: Private " +
           QByteArray::number(n) + "\r\nDate: Mon, 14 Dec 2026 10:0" + QByteArray::number(n) +
           ":00 +0000\r\nMessage-ID: <private-" + QByteArray::number(n) +
           "@modes.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           "The whole body, number " +
           QByteArray::number(n) + ".\r\n";
}

// Reads the permission bits, including setuid, setgid and sticky, with lstat, so a symbolic link
// is judged itself and not its target. A failed lstat gives 0, which never equals an expected
// mode, so the path is reported.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

// Restores the process's umask when the test ends.
struct Umask {
    // umask returns the mask it replaces, which the destructor puts back.
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
    mode_t previous;
};

// Writes the file, then widens it to 0644 explicitly, so the starting mode does not depend on the
// umask in force.
void writeOpenFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
}

} // namespace

TEST(PrivateFiles, EverythingWrittenAfterASyncIsForItsOwnerOnly) {
    if (!TestServers::available()) {
        GTEST_SKIP() << "test servers not running";
    }
    // The usual desktop umask: without care, files come out 0644 and folders 0755.
    const Umask usual(022);
    StoreWorld world;
    const QString root = world.dir.path();
    const QString support = root + QStringLiteral("/support");

    // What an earlier version left behind: open folders and an open preferences file.
    ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/folder_cache")));
    ::chmod(QFile::encodeName(support).constData(), 0755);
    ::chmod(QFile::encodeName(support + QStringLiteral("/folder_cache")).constData(), 0755);
    // The ini file at the storage root starts at 0644, so the walk below checks that files the
    // client finds open are narrowed too.
    writeOpenFile(root + QStringLiteral("/wrenlow.ini"), "[General]\nui.sidebarHidden=false\n");

    const TestAccount user = TestServers::freshAccount(QStringLiteral("modes"));
    for (int n = 1; n <= 2; ++n) {
        TestServers::deliver(user.email, message(user.email, n));
    }
    const AccountConfig account = dovecotAccount(user);
    // Two messages wait in the Inbox before the store starts.
    world.seed({account});

    auto store = world.make();
    runTask(store->init(), kConnectMs);
    // Waits until the account has both a session and a mailbox list.
    ASSERT_TRUE(waitUntil(
        [&] {
            return store->sessions().contains(account.id) &&
                   store->mailboxes().contains(account.id);
        },
        kConnectMs));
    // A fallback Inbox description, replaced by the store's own if it lists a mailbox with the
    // Inbox role.
    MailboxInfo inbox{QStringLiteral("INBOX"),
                      QStringLiteral("INBOX"),
                      QLatin1Char('/'),
                      MailboxRole::Inbox,
                      {},
                      true};
    for (const MailboxInfo& box : store->mailboxesOf(account.id)) {
        if (box.role == MailboxRole::Inbox) {
            inbox = box;
        }
    }
    const QString inboxKey = poolKeyFor(account.id, inbox);
    // A page count for the Inbox pool shows that the first sync has finished.
    ASSERT_TRUE(waitUntil([&] { return store->pageCountOf(inboxKey).has_value(); }, kConnectMs));

    // Whole bodies reach the body cache.
    QList<mail::MessagePtr> envelopes =
        runTask(store->sessionById(account.id)
                    ->fetchMessages(inbox, MailSession::FetchPreference::EnvelopeOnly, 1, true));
    ASSERT_EQ(envelopes.size(), 2);
    store->setPool(inboxKey, envelopes);
    const auto bodyKey = store->bodyCacheKeyFor(envelopes[0]);
    ASSERT_TRUE(bodyKey);
    // Downloads the whole bodies; the wait then confirms that the first one reached its cache
    // file.
    runTask(store->ensureContentsBatch(envelopes), kConnectMs);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(store->bodyCache().fileFor(*bodyKey)); }));

    // A portrait, a draft and a few preferences.
    const QString portrait =
        runTask(world.storage()->saveAccountAvatar(account.id, "\x89PNG portrait"));
    SavedDraft draft;
    draft.id = QStringLiteral("d1");
    draft.accountId = account.id;
    draft.to = QStringLiteral("friend@example.test");
    draft.body = QStringLiteral("Private words");
    draft.updatedAt = QDateTime::currentDateTimeUtc();
    runTask(store->saveDraft(draft));
    world.storage()->setSidebarHidden(true);
    // The store is disposed and destroyed before the walk, so what it wrote is on disk when modes
    // are checked.
    store->dispose();
    store.reset();

    // Every folder 0700 and every file 0600, wherever the client put them.
    QStringList open;
    QStringList seen;
    // Walks every entry under root, hidden and system ones included. Any entry that is not 0700
    // for a folder or 0600 for a file is recorded with its relative path and its mode in octal.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const mode_t expected = info.isDir() ? 0700 : 0600;
        const mode_t mode = modeOf(path);
        seen.append(path.mid(root.size() + 1));
        if (mode != expected) {
            open.append(QStringLiteral("%1 %2").arg(path.mid(root.size() + 1)).arg(mode, 0, 8));
        }
    }
    // The iterator never lists root itself, so its mode is checked here.
    EXPECT_EQ(modeOf(root), mode_t(0700));
    EXPECT_TRUE(open.isEmpty()) << open.join(QLatin1Char('\n')).toStdString();

    // The check saw the kinds of files that matter.
    const auto sawFile = [&](const QString& part) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const QString& p) { return p.contains(part); });
    };
    for (const char* part :
         {"wrenlow.ini", "support/olvane_accounts.json", "support/folder_cache/",
          "support/message_body_cache/", "support/account_avatars/", "wrenlow-compose-v1.json"}) {
        EXPECT_TRUE(sawFile(QString::fromLatin1(part))) << part;
    }
    EXPECT_TRUE(QFileInfo::exists(portrait));
}
