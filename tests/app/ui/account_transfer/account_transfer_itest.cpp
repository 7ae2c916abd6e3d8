// Moving accounts between two installations through the screen: exported from one, imported
// into an empty one. Credentials travel only inside the encrypted file and end up in the new
// installation's keyring, never in a file of its own.
#include "app/services/account_store/account_store.h"
#include "transfer_fixture.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>

using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

QByteArray portraitPng() {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(0x12, 0xA1, 0x50));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every file under `root` whose bytes contain `secret`.
QStringList filesHolding(const QString& root, const QByteArray& secret) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) {
            found << file.fileName();
        }
    }
    return found;
}

class TransferBetweenInstallations : public TransferFixture {};

} // namespace

TEST_F(TransferBetweenInstallations, ExportedAccountsArriveInAnEmptyInstallation) {
    AccountConfig imap = imapAccount(QStringLiteral("Maya"), QStringLiteral("maya@a.test"));
    imap.password = QStringLiteral("imap-secret-4711");
    AccountConfig gmail;
    gmail.id = MailStore::newId();
    gmail.email = QStringLiteral("maya@gmail.test");
    gmail.kind = AccountKind::gmail;
    gmail.oauthTokenJson = QStringLiteral("{\"access_token\":\"token-secret-0815\"}");

    // The old installation: two accounts, two spaces, a portrait for one.
    SheetWorld from;
    from.world.seed({imap, gmail});
    {
        AccountStore storage(from.world.storeOptions());
        const QString portrait = runTask(storage.saveAccountAvatar(imap.id, portraitPng()));
        imap.avatarUrl = portrait;
        runTask(storage.save({imap, gmail}));
        storage.saveWorkspaces({Workspace{QStringLiteral("Home"), QStringLiteral("Sky"),
                                          QStringLiteral("🏠"), QStringList{imap.id}},
                                Workspace{QStringLiteral("Work"), QStringLiteral("Slate"),
                                          QStringLiteral("💼"), QStringList{gmail.id}}});
        storage.setPersonalMembershipApplied();
    }
    from.start();
    exportWrenlowAccounts(from.window.get(), true);
    AccountTransferSheet* exporting = openSheet(from.window.get());
    ASSERT_NE(exporting, nullptr);
    answerSave(QStringLiteral("moving.wrenlowaccounts"));
    exporting->passwordField()->setText(QStringLiteral("moving day 2025"));
    exporting->confirmField()->setText(QStringLiteral("moving day 2025"));
    press(exporting);
    ASSERT_EQ(exporting->successMessage(),
              QStringLiteral("2 accounts and 2 spaces are ready to import."))
        << exporting->error().toStdString();
    const QString bundlePath = folder.filePath(QStringLiteral("moving.wrenlowaccounts"));
    // The file holds no credential in clear.
    EXPECT_TRUE(filesHolding(folder.path(), "imap-secret-4711").isEmpty());
    EXPECT_TRUE(filesHolding(folder.path(), "token-secret-0815").isEmpty());

    // The new installation, empty; the import goes through its screen.
    SheetWorld to;
    to.start();
    ASSERT_TRUE(to.store->accounts().isEmpty());
    answerOpen(bundlePath);
    importWrenlowAccounts(to.window.get(), true);
    AccountTransferSheet* importing = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (importing = openSheet(to.window.get())) != nullptr; }));
    EXPECT_TRUE(importing->error().isEmpty());
    importing->passwordField()->setText(QStringLiteral("moving day 2025"));
    press(importing);
    ASSERT_TRUE(importing->unlocked()) << importing->error().toStdString();
    EXPECT_EQ(importing->summary().mid(0, 2), QStringList({"2", "2"}));
    EXPECT_EQ(importing->actionButton()->text(), QStringLiteral("Import 2 Accounts"));
    press(importing);
    ASSERT_EQ(importing->successMessage(),
              QStringLiteral("2 added. Wrenlow is reconnecting the restored mailboxes now."))
        << importing->error().toStdString();

    // What the next start of the new installation reads.
    const auto next = to.restarted();
    ASSERT_NE(next->accountById(imap.id), nullptr);
    ASSERT_NE(next->accountById(gmail.id), nullptr);
    EXPECT_EQ(next->accountById(imap.id)->password, QStringLiteral("imap-secret-4711"));
    EXPECT_EQ(next->accountById(gmail.id)->oauthTokenJson, gmail.oauthTokenJson);
    QStringList spaces;
    for (const Workspace& space : next->workspaces()) {
        spaces << space.name;
    }
    EXPECT_EQ(spaces, QStringList({"Home", "Work"}));
    EXPECT_EQ(next->workspaces()[1].accountIds, QStringList{gmail.id});
    // The portrait arrived as a file of the new installation.
    const QString portrait = next->accountById(imap.id)->avatarUrl.value_or(QString());
    const QString avatars = to.world.storage()->avatarDirectory();
    EXPECT_TRUE(portrait.startsWith(avatars + QLatin1Char('/'))) << portrait.toStdString();
    EXPECT_EQ(QImage(portrait).size(), QSize(256, 256));

    // The credentials are in the keyring, and in no file of the new installation.
    EXPECT_TRUE(filesHolding(to.world.dir.path(), "imap-secret-4711").isEmpty());
    EXPECT_TRUE(filesHolding(to.world.dir.path(), "token-secret-0815").isEmpty());
    const QString keyring = runTask(wrenlow::platform::SecureStore(to.world.service)
                                        .read(QString::fromLatin1(AccountStore::accountsItem)))
                                .value_or(QString());
    EXPECT_TRUE(keyring.contains(QStringLiteral("imap-secret-4711")));
    EXPECT_TRUE(keyring.contains(QStringLiteral("token-secret-0815")));
}
