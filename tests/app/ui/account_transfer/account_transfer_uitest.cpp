// The transfer screen's own checks and texts, with the file dialogs answered by the test.
#include "app/ui/settings/sheet_page.h"
#include "app/ui/widgets/family_modal.h"
#include "transfer_fixture.h"

#include <QDate>

using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Adds its own SheetWorld to TransferFixture; each test starts it with the accounts it needs.
class AccountTransfer : public TransferFixture {
protected:
    // Starts the world with the given accounts, none by default, asks for the export flow and
    // returns the sheet that openSheet finds.
    AccountTransferSheet* exportSheet(QList<AccountConfig> accounts = {}) {
        w.start(accounts);
        exportWrenlowAccounts(w.window.get(), true);
        return openSheet(w.window.get());
    }
    // A bundle of one account and one workspace, with password "bundle-password".
    QByteArray bundleBytes(const QList<AccountConfig>& accounts) {
        // The one workspace lists only the first account, so accounts must not be empty.
        QList<Workspace> spaces{Workspace{QStringLiteral("Home"), QStringLiteral("Sky"),
                                          QStringLiteral("🏠"), QStringList{accounts[0].id}}};
        AccountBundleData data = AccountBundleService::capture(accounts, QStringLiteral("Aurora"),
                                                               QString(), QString(), spaces);
        // A fixed creation time, so a test can work out the date the summary should show.
        data.createdAt = QDateTime(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC);
        // Encryption runs as a task and is allowed up to 60 s.
        return runTask(AccountBundleService::encrypt(data, QStringLiteral("bundle-password")),
                       60000)
            .toUtf8();
    }

    SheetWorld w;
};

} // namespace

// The length rule counts characters, not UTF-16 units, and the confirmation must match exactly,
// trailing spaces included.
TEST_F(AccountTransfer, ExportPasswordChecks) {
    AccountTransferSheet* sheet =
        exportSheet({imapAccount(QStringLiteral("A"), QStringLiteral("a@a.test"))});
    ASSERT_NE(sheet, nullptr);
    answerSave(std::nullopt);
    const QString astral = QStringLiteral("𝄞"); // one code point, two UTF-16 units
    struct Case {
        const char* what;
        QString password;
        QString confirm;
        const char* error;
    };
    // Four astral characters make eight UTF-16 units but only four characters, so they are
    // refused; eight astral characters pass every check.
    const QList<Case> cases{
        {"seven characters", QStringLiteral("1234567"), QStringLiteral("1234567"),
         "Use a password with at least 8 characters."},
        {"four astral characters (eight UTF-16 units)", astral.repeated(4), astral.repeated(4),
         "Use a password with at least 8 characters."},
        {"confirmation with a trailing space", QStringLiteral("12345678"),
         QStringLiteral("12345678 "), "The two passwords do not match."},
        {"eight astral characters", astral.repeated(8), astral.repeated(8), ""},
    };
    for (const Case& c : cases) {
        sheet->passwordField()->setText(c.password);
        sheet->confirmField()->setText(c.confirm);
        // Only the last case passes the checks and reaches the save dialog, which
        // answerSave(nullopt) answers as cancelled.
        press(sheet);
        EXPECT_EQ(sheet->error(), QString::fromUtf8(c.error)) << c.what;
        // Nothing clears the fields but a saved bundle.
        EXPECT_EQ(sheet->passwordField()->text(), c.password) << c.what;
    }
    // The last one reached the save dialog, which was cancelled: the form stays, no message.
    EXPECT_EQ(saveTitle, QStringLiteral("Save Wrenlow Account Bundle"));
    EXPECT_TRUE(sheet->successTitle().isEmpty());
    EXPECT_TRUE(sheet->error().isEmpty());
}

// With no account in the world, the export refuses after the password checks and keeps what was
// typed.
TEST_F(AccountTransfer, NothingToExportWithoutARealAccount) {
    AccountTransferSheet* sheet = exportSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->passwordField()->setText(QStringLiteral("long enough"));
    sheet->confirmField()->setText(QStringLiteral("long enough"));
    press(sheet);
    EXPECT_EQ(sheet->error(),
              QStringLiteral("Add at least one real mail account before exporting."));
    EXPECT_EQ(sheet->passwordField()->text(), QStringLiteral("long enough"));
    EXPECT_EQ(sheet->confirmField()->text(), QStringLiteral("long enough"));
}

TEST_F(AccountTransfer, SavedExportClearsTheFieldsAndSaysWhatItHolds) {
    const AccountConfig a = imapAccount(QStringLiteral("A"), QStringLiteral("a@a.test"));
    AccountTransferSheet* sheet = exportSheet({a});
    // The guard becomes null once the sheet is destroyed, which is how the close after Done is
    // detected.
    QPointer<AccountTransferSheet> guard(sheet);
    answerSave(QStringLiteral("out.wrenlowaccounts"));
    sheet->passwordField()->setText(QStringLiteral("long enough"));
    sheet->confirmField()->setText(QStringLiteral("long enough"));
    press(sheet);
    EXPECT_EQ(sheet->successTitle(), QStringLiteral("Account bundle saved"));
    // The default workspace of a fresh installation is the one space.
    EXPECT_EQ(sheet->successMessage(),
              QStringLiteral("1 account and 1 space are ready to import."));
    // Both fields are cleared only once a bundle has been saved.
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());
    EXPECT_TRUE(sheet->confirmField()->text().isEmpty());
    EXPECT_EQ(suggestedName, AccountTransferSheet::suggestedFileName(QDate::currentDate()));
    EXPECT_TRUE(suggestedName.startsWith(QStringLiteral("Wrenlow Accounts ")));
    EXPECT_TRUE(suggestedName.endsWith(QStringLiteral(".wrenlowaccounts")));
    // The year is padded to four digits and month and day to two: year 987, month 3 and day 4
    // become 0987-03-04.
    EXPECT_EQ(AccountTransferSheet::suggestedFileName(QDate(987, 3, 4)),
              QStringLiteral("Wrenlow Accounts 0987-03-04.wrenlowaccounts"));

    // The file opens with that password, and only its owner may read it.
    QFile file(folder.filePath(QStringLiteral("out.wrenlowaccounts")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved bundle must not be readable by group or others.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // Decrypting with the export password gives the account back, password included; up to 60 s is
    // allowed.
    const AccountBundleData data =
        runTask(AccountBundleService::decrypt(QString::fromUtf8(file.readAll()),
                                              QStringLiteral("long enough")),
                60000);
    ASSERT_EQ(data.accounts.size(), 1);
    EXPECT_EQ(data.accounts[0].password, a.password);

    // "Done" closes.
    click(sheet->actionButton());
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

// Checks the file before any unlock: size limit, empty, missing and failed dialogs each give their
// own message.
TEST_F(AccountTransfer, ImportEntryChecksTheFile) {
    w.start();
    struct Case {
        const char* what;
        std::function<void()> dialog;
        bool bytes;
        const char* error;
    };
    // A file of exactly kMaxBundleFileBytes is accepted with no error, while one more byte is
    // refused as too large.
    const QByteArray limit(kMaxBundleFileBytes, 'x');
    const QList<Case> cases{
        {"exactly 32 MiB", [&] { answerOpen(writeFile(QStringLiteral("at"), limit)); }, true, ""},
        {"one byte more",
         [&] { answerOpen(writeFile(QStringLiteral("over"), limit + QByteArray("x"))); }, false,
         "That account bundle is unexpectedly large."},
        {"an empty file", [&] { answerOpen(writeFile(QStringLiteral("empty"), QByteArray())); },
         false, "Wrenlow could not read the selected account bundle."},
        {"a file that is gone", [&] { answerOpen(folder.filePath(QStringLiteral("gone"))); }, false,
         "Wrenlow could not open the selected account bundle."},
        {"a dialog that fails",
         [&] { TransferFileDialogs::setOpenDialog([](QWidget*) { return failDialog(); }); }, false,
         "Wrenlow could not open the selected account bundle."},
    };
    for (const Case& c : cases) {
        // Installs this case's answer for the open dialog before the import flow starts.
        c.dialog();
        QWidget* window = w.window.get();
        // The sheet opens even when the file is refused, so it can show the error.
        runTask(runImportEntry(window, true));
        AccountTransferSheet* sheet = openSheet(window);
        ASSERT_NE(sheet, nullptr) << c.what;
        EXPECT_EQ(sheet->error(), QString::fromUtf8(c.error)) << c.what;
        // Without bytes, "Unlock Bundle" does nothing; with bytes that are no bundle, the
        // unlock runs and ends in a refusal.
        sheet->passwordField()->setText(QStringLiteral("x"));
        click(sheet->actionButton());
        // Accepted bytes that are no bundle make the unlock run and end in an error; without
        // bytes, the button neither starts work nor changes the error.
        if (c.bytes) {
            EXPECT_TRUE(waitUntil([&] { return !sheet->busy(); }, 60000)) << c.what;
            EXPECT_FALSE(sheet->error().isEmpty()) << c.what;
        } else {
            EXPECT_EQ(sheet->busy(), false) << c.what;
            EXPECT_EQ(sheet->error(), QString::fromUtf8(c.error)) << c.what;
        }
        // Each sheet is closed before the next case, so openSheet finds the new one.
        closeSheet(sheet);
    }
    // Cancelling the dialog opens nothing.
    answerOpen(std::nullopt);
    runTask(runImportEntry(w.window.get(), true));
    EXPECT_EQ(openSheet(w.window.get()), nullptr);
}

TEST_F(AccountTransfer, UnlockChecksAndSummary) {
    const AccountConfig a = imapAccount(QStringLiteral("A"), QStringLiteral("a@a.test"));
    const QByteArray bytes = bundleBytes({a});
    w.start();
    struct Case {
        const char* what;
        QByteArray bytes;
        QString password;
        const char* error;
    };
    // Byte 10 becomes 0xFF, which never occurs in valid UTF-8, so the bundle text cannot be
    // decoded.
    QByteArray notText = bytes;
    notText[10] = char(0xFF);
    const QList<Case> cases{
        {"no password", bytes, QString(), "Enter the password used to export this bundle."},
        {"wrong password", bytes, QStringLiteral("bundle-passw0rd"),
         "The password is incorrect or the bundle has been damaged."},
        {"not UTF-8", notText, QStringLiteral("bundle-password"),
         "Wrenlow could not unlock this account bundle."},
        {"not a bundle", QByteArray("[1, 2]"), QStringLiteral("bundle-password"),
         "This is not a Wrenlow account bundle."},
    };
    for (const Case& c : cases) {
        AccountTransferSheet* sheet = showAccountTransfer(
            w.window.get(), AccountTransferMode::importBundle, true, c.bytes, std::nullopt);
        sheet->passwordField()->setText(c.password);
        press(sheet);
        EXPECT_EQ(sheet->error(), QString::fromUtf8(c.error)) << c.what;
        EXPECT_FALSE(sheet->unlocked()) << c.what;
        // A failed unlock keeps the typed password; a successful one clears it.
        EXPECT_EQ(sheet->passwordField()->text(), c.password) << c.what;
        closeSheet(sheet);
    }

    AccountTransferSheet* sheet = showAccountTransfer(
        w.window.get(), AccountTransferMode::importBundle, true, bytes, std::nullopt);
    EXPECT_EQ(sheet->actionButton()->text(), QStringLiteral("Unlock Bundle"));
    sheet->passwordField()->setText(QStringLiteral("bundle-password"));
    press(sheet);
    ASSERT_TRUE(sheet->unlocked()) << sheet->error().toStdString();
    EXPECT_TRUE(sheet->passwordField()->text().isEmpty());
    // The summary shows the creation date in local time, so the expected date is converted the
    // same way; in zones about twelve hours from UTC it is not March 7.
    const QDate created = QDateTime(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC).toLocalTime().date();
    // The summary lists the account count, the space count and the creation date.
    EXPECT_EQ(sheet->summary(), QStringList({"1", "1",
                                             QStringLiteral("%1-%2-%3")
                                                 .arg(created.year())
                                                 .arg(created.month(), 2, 10, QLatin1Char('0'))
                                                 .arg(created.day(), 2, 10, QLatin1Char('0'))}));
    // After unlocking, the button imports, with a singular noun for one account.
    EXPECT_EQ(sheet->actionButton()->text(), QStringLiteral("Import 1 Account"));
    // Unlike the file name's four-digit year, year 33 is shown as "33".
    EXPECT_EQ(AccountTransferSheet::createdText(QDateTime(QDate(33, 1, 2), QTime(12, 0))),
              QStringLiteral("33-01-02"));

    // The second press imports the unlocked bundle into the running store.
    press(sheet);
    EXPECT_EQ(sheet->successTitle(), QStringLiteral("Accounts imported"));
    EXPECT_EQ(sheet->successMessage(),
              QStringLiteral("1 added. Wrenlow is reconnecting the restored mailboxes now."));
    ASSERT_NE(w.store->accountById(a.id), nullptr);
}

TEST_F(AccountTransfer, ImportMessages) {
    // Counts that are zero are left out; added and updated are joined with " · " when both appear.
    EXPECT_EQ(AccountTransferSheet::importedMessage(2, 0),
              QStringLiteral("2 added. Wrenlow is reconnecting the restored mailboxes now."));
    EXPECT_EQ(AccountTransferSheet::importedMessage(1, 1),
              QStringLiteral("1 added · 1 updated. Wrenlow is reconnecting the restored "
                             "mailboxes now."));
    EXPECT_EQ(AccountTransferSheet::importedMessage(0, 3),
              QStringLiteral("3 updated. Wrenlow is reconnecting the restored mailboxes now."));
    EXPECT_EQ(AccountTransferSheet::exportedMessage(2, 3),
              QStringLiteral("2 accounts and 3 spaces are ready to import."));
}

TEST_F(AccountTransfer, NarrowWindowsGetAPageWiderOnesAnOverlay) {
    w.start();
    // Widths of 599 and 600 sit either side of the threshold: below 600 the sheet is a page, from
    // 600 on an overlay.
    for (const auto& [width, overlay] : {std::pair{599, false}, std::pair{600, true}}) {
        w.window->resize(width, 700);
        AccountTransferSheet* sheet =
            showAccountTransfer(w.window.get(), AccountTransferMode::exportBundle, false);
        ASSERT_NE(sheet, nullptr);
        // The layer enclosing the sheet tells which form it was given.
        EXPECT_EQ(qobject_cast<FamilyModal*>(ModalLayer::enclosing(sheet)) != nullptr, overlay)
            << width;
        EXPECT_EQ(qobject_cast<SheetPage*>(ModalLayer::enclosing(sheet)) != nullptr, !overlay)
            << width;
        ModalLayer::enclosing(sheet)->closeLayer({});
        // Closing is animated, so the wait lets the layer go before the next width opens a new
        // sheet.
        QTest::qWait(250);
    }
}
