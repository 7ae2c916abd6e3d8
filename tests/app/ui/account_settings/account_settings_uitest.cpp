// The account-settings sheet over a settings window's store: what makes it savable, what a
// save writes and reads back, the portrait from a picture file, the colour and removal.
#include "app/services/account_store/storage_names.h"
#include "app/ui/account_settings/account_color_palette.h"
#include "app/ui/account_settings/account_settings_opener.h"
#include "app/ui/account_settings/account_settings_sheet.h"
#include "app/ui/account_settings/portrait_file.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/sheet_test_support.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/window_context.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

// Wraps a ready answer in a coroutine task, matching what the picker hook must return; the task
// completes at once with the path, or with nullopt for a cancelled picker.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> path) {
    co_return path;
}

// Each test gets its own SheetWorld and temporary folder. Motion is off during the test, and
// TearDown resets the portrait picker hook so a stubbed picker cannot reach the next test.
class AccountSettings : public ::testing::Test {
protected:
    void SetUp() override { setMotionEnabled(false); }
    void TearDown() override {
        PortraitFileDialog::setPicker({});
        setMotionEnabled(true);
    }

    // Starts the world with just this account and opens its sheet. sheet is a QPointer, so tests
    // can wait for it to become null when the sheet closes.
    AccountSettingsSheet* open(const AccountConfig& account) {
        w.start({account});
        sheet = showAccountSettingsSheet(w.window.get(), account.id);
        EXPECT_NE(sheet.data(), nullptr);
        return sheet;
    }
    void pickFile(const QString& path) {
        PortraitFileDialog::setPicker([path](QWidget*) { return answer(path); });
    }
    // The toast's accessible name, or an empty string when no toast is shown.
    QString toastText() {
        QWidget* toast = currentToast(w.window.get());
        return toast ? toast->accessibleName() : QString();
    }
    // Writes the bytes into the fixture's temporary folder and returns the full path; the file is
    // closed when QFile goes out of scope.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Encodes a solid-colour image of the given size as PNG bytes, in memory.
    static QByteArray png(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(0x33, 0x66, 0x99));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Requires save to be enabled, then waits up to 10 s for the sheet to close, which is how a
    // finished save shows.
    void save() {
        ASSERT_TRUE(sheet->saveButton()->isEnabled());
        click(sheet->saveButton());
        ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }, 10000));
    }

    SheetWorld w;
    QTemporaryDir files;
    QPointer<AccountSettingsSheet> sheet;
};

} // namespace

// Save is enabled only when a field differs from what is stored and the form is still valid;
// whitespace that save would trim does not count as a difference.
TEST_F(AccountSettings, SaveIsOfferedOnlyForAChangeThatCanWork) {
    AccountConfig account = imapAccount(QStringLiteral("Maya"), QStringLiteral("maya@a.test"));
    account.signature = QStringLiteral("— M");
    open(account);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool savable;
    };
    const QList<Case> cases{
        {"nothing changed", [] {}, false},
        {"only trailing spaces after the signature",
         [&] { sheet->signature()->setPlainText(QStringLiteral("— M   \n")); }, false},
        {"the name, with blanks around it",
         [&] { sheet->displayName()->setText(QStringLiteral("  Maya  ")); }, false},
        {"a new name", [&] { sheet->displayName()->setText(QStringLiteral("Maya C")); }, true},
        {"an empty name", [&] { sheet->displayName()->setText(QStringLiteral("   ")); }, false},
        {"the incoming port cleared", [&] { sheet->incomingPort()->setText(QString()); }, false},
        {"an outgoing host cleared", [&] { sheet->outgoingHost()->setText(QString()); }, false},
        {"another port", [&] { sheet->incomingPort()->setText(QStringLiteral("143")); }, true},
        {"the password", [&] { sheet->password()->setText(QStringLiteral("new")); }, true},
        {"a colour", [&] { click(sheet->colorPalette()->swatch(QStringLiteral("Teal"))); }, true},
    };
    // Each case starts from the stored values with the Automatic colour and is asserted clean, so
    // every change is judged alone and not on top of the previous one.
    for (const Case& c : cases) {
        sheet->displayName()->setText(account.displayName);
        sheet->signature()->setPlainText(account.signature);
        sheet->incomingPort()->setText(QString::number(account.incomingPort));
        sheet->outgoingHost()->setText(account.outgoingHost);
        sheet->password()->setText(account.password);
        click(sheet->colorPalette()->swatch(QStringLiteral("Automatic")));
        ASSERT_FALSE(sheet->dirty()) << c.what;
        // A blank name, a cleared port or a cleared host all differ from what is stored, but are
        // invalid, so they stay unsavable.
        c.change();
        EXPECT_EQ(sheet->saveButton()->isEnabled(), c.savable) << c.what;
    }
    // The connection counts as changed while a port is not a number.
    sheet->incomingPort()->setText(QStringLiteral("99x"));
    EXPECT_TRUE(sheet->connectionDirty());
}

// Most inputs carry surrounding blanks to show which fields save trims and which it keeps as
// typed.
TEST_F(AccountSettings, SaveWritesTheFieldsAndTheNextStartReadsThem) {
    const AccountConfig account =
        imapAccount(QStringLiteral("Maya"), QStringLiteral("maya@a.test"));
    open(account);
    sheet->displayName()->setText(QStringLiteral("  Maya Chen "));
    // The inner line break is kept; trailing spaces and the final newline are dropped, giving
    // "Cheers,\nMaya".
    sheet->signature()->setPlainText(QStringLiteral("Cheers,\nMaya  \n"));
    sheet->username()->setText(QStringLiteral(" maya "));
    // The password is the one field kept exactly as typed, spaces included, while username and
    // host are trimmed.
    sheet->password()->setText(QStringLiteral(" spaced pw "));
    sheet->incomingHost()->setText(QStringLiteral(" imap.other.test "));
    sheet->incomingPort()->setText(QStringLiteral("143"));
    click(sheet->colorPalette()->swatch(QStringLiteral("Berry")));
    save();
    EXPECT_EQ(toastText(), QStringLiteral("Account saved"));

    // A fresh read of what was written, so the expectations check stored data rather than the
    // window's in-memory copy.
    const auto next = w.restarted();
    const MailStore::AccountPtr saved = next->accountById(account.id);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->displayName, QStringLiteral("Maya Chen"));
    EXPECT_EQ(saved->signature, QStringLiteral("Cheers,\nMaya"));
    EXPECT_EQ(saved->username, QStringLiteral("maya"));
    EXPECT_EQ(saved->password, QStringLiteral(" spaced pw ")); // as typed
    EXPECT_EQ(saved->incomingHost, QStringLiteral("imap.other.test"));
    EXPECT_EQ(saved->incomingPort, 143);
    // A field left untouched keeps its stored value.
    EXPECT_EQ(saved->outgoingPort, account.outgoingPort);
    // The Berry swatch is expected to be stored as this ARGB value.
    EXPECT_EQ(saved->colorValue, qint64(0xFFBE185D));

    // "Automatic" stores no colour.
    sheet = showAccountSettingsSheet(w.window.get(), account.id);
    // Choosing Automatic after a stored colour must clear the stored value, not keep the old one.
    click(sheet->colorPalette()->swatch(QStringLiteral("Automatic")));
    save();
    EXPECT_EQ(w.restarted()->accountById(account.id)->colorValue, std::nullopt);
}

TEST_F(AccountSettings, PortraitFromAPictureFileIsCroppedStoredAndRemoved) {
    const AccountConfig account = imapAccount(QStringLiteral("Ann"), QStringLiteral("ann@a.test"));
    open(account);
    EXPECT_FALSE(sheet->removePhotoButton()->isVisible());
    // A 400×300 picture is not square, so normalising it must crop as well as scale.
    pickFile(writeFile(QStringLiteral("wide.png"), png(400, 300)));
    click(sheet->choosePhotoButton());
    // Picking and decoding run asynchronously; newPortrait holds the normalised bytes once they
    // are ready.
    ASSERT_TRUE(waitUntil([&] { return sheet->newPortrait().has_value(); }, 10000));
    EXPECT_TRUE(sheet->removePhotoButton()->isVisible());
    const QImage normalised = QImage::fromData(*sheet->newPortrait());
    // The 400×300 input comes out as a 256×256 square.
    EXPECT_EQ(normalised.size(), QSize(256, 256));
    save();

    // An absent avatar becomes an empty string, so the next assertion fails cleanly instead of
    // dereferencing nothing.
    const QString path = w.restarted()->accountById(account.id)->avatarUrl.value_or(QString());
    ASSERT_FALSE(path.isEmpty());
    const QString avatars = w.world.storage()->avatarDirectory();
    // The portrait file lives inside the installation's avatar directory, and its name starts with
    // the account's safe id and a hyphen.
    EXPECT_TRUE(path.startsWith(avatars + QLatin1Char('/'))) << path.toStdString();
    EXPECT_TRUE(
        QFileInfo(path).fileName().startsWith(safeAccountId(account.id) + QLatin1Char('-')));
    EXPECT_EQ(QImage(path).size(), QSize(256, 256));

    // Removing it (and saving) forgets the portrait and its file.
    sheet = showAccountSettingsSheet(w.window.get(), account.id);
    ASSERT_TRUE(sheet->removePhotoButton()->isVisible());
    click(sheet->removePhotoButton());
    // Removal shows on the sheet at once; the stored address and file change only after the save.
    EXPECT_EQ(sheet->portraitAddress(), std::nullopt);
    save();
    EXPECT_EQ(w.restarted()->accountById(account.id)->avatarUrl, std::nullopt);
    // The old file's deletion is waited for rather than checked at once.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(path); }));
}

TEST_F(AccountSettings, PicturesThatCannotBePortraits) {
    open(imapAccount(QStringLiteral("Ann"), QStringLiteral("ann@a.test")));
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* toast;
    };
    // A valid PNG padded with zero bytes to exactly one byte over kMaxPortraitFileBytes, so the
    // size check refuses it rather than decoding. With an 80-byte PNG, the limit + 1 − 80 zeros
    // make limit + 1 bytes in all.
    QByteArray huge = png(10, 10);
    huge.append(QByteArray(kMaxPortraitFileBytes + 1 - huge.size(), '\0'));
    QByteArray fits = png(10, 10);
    const QList<Case> cases{
        {"empty file", QByteArray(), "Image is empty."},
        {"one byte over 15 MiB", huge, "Choose an image smaller than 15MB."},
        {"not a picture", QByteArray("GIF89a but not really"), "That image could not be read."},
        {"a picture of one pixel", png(1, 1), "That image could not be read."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own file name, p0, p1 and so on, so an earlier file is never reused.
        pickFile(writeFile(QStringLiteral("p%1").arg(n++), c.bytes));
        click(sheet->choosePhotoButton());
        ASSERT_TRUE(waitUntil([&] { return toastText() == QString::fromLatin1(c.toast); }, 10000))
            << c.what << ": " << toastText().toStdString();
        EXPECT_FALSE(sheet->newPortrait().has_value()) << c.what;
        // A refused picture leaves nothing pending, so there is nothing to save.
        EXPECT_FALSE(sheet->saveButton()->isEnabled()) << c.what;
        // A "-" toast replaces the last one, so the next wait cannot match a stale toast with the
        // same text.
        showToast(w.window.get(), QStringLiteral("-")); // clear for the next case
    }
    // A cancelled picker changes nothing and says nothing.
    PortraitFileDialog::setPicker([](QWidget*) { return answer(std::nullopt); });
    click(sheet->choosePhotoButton());
    // Nothing observable is expected, so a short fixed wait lets the picker task finish before
    // checking.
    QTest::qWait(50);
    EXPECT_EQ(toastText(), QStringLiteral("-"));
    // The button is enabled again after a cancelled pick.
    EXPECT_TRUE(sheet->choosePhotoButton()->isEnabled());
}

TEST_F(AccountSettings, KindsAndTheirSections) {
    struct Case {
        AccountKind kind;
        const char* label;
        bool connection;
    };
    // IMAP and POP accounts show the connection fields; Gmail and Microsoft do not, and only Gmail
    // gets the Google refresh button.
    for (const Case& c : {Case{AccountKind::imap, "IMAP account", true},
                          Case{AccountKind::pop3, "POP account", true},
                          Case{AccountKind::gmail, "Gmail account", false},
                          Case{AccountKind::microsoft, "Microsoft account", false}}) {
        // A separate world for each kind, so accounts from earlier kinds do not pile up in the
        // fixture's world.
        SheetWorld world;
        // The empty display name is what makes the sheet show "Unnamed account".
        AccountConfig account = imapAccount(QString(), QStringLiteral("k@a.test"));
        account.kind = c.kind;
        world.start({account});
        AccountSettingsSheet* s = showAccountSettingsSheet(world.window.get(), account.id);
        ASSERT_NE(s, nullptr);
        // Only a visible label whose text matches exactly counts; hidden labels do not.
        const auto shows = [s](const QString& text) {
            for (QLabel* label : s->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == text) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(shows(QString::fromLatin1(c.label))) << c.label;
        // The username field exists only for kinds that show a connection section, and is null
        // otherwise.
        EXPECT_EQ(s->username() != nullptr, c.connection) << c.label;
        EXPECT_EQ(s->refreshGoogleButton() != nullptr, c.kind == AccountKind::gmail) << c.label;
        // An account without a name shows as unnamed.
        EXPECT_TRUE(shows(QStringLiteral("Unnamed account")));
    }
}

TEST_F(AccountSettings, RemovingAsksFirstAndSaysThisComputer) {
    const AccountConfig account = imapAccount(QStringLiteral("Ann"), QStringLiteral("ann@a.test"));
    open(account);
    EXPECT_EQ(AccountSettingsSheet::removalMessage(account.email),
              QStringLiteral("Wrenlow will remove ann@a.test and its local cache from this "
                             "computer. Nothing is deleted from the mail server."));
    // Cancel keeps it.
    click(sheet->removeAccountButton());
    // The open modal with a confirmButton is the removal confirmation; that button tells it apart
    // from other open modals.
    FamilyModal* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (FamilyModal* modal : w.window->findChildren<FamilyModal*>()) {
            if (modal->isOpen() &&
                modal->findChild<QPushButton*>(QStringLiteral("confirmButton"))) {
                confirm = modal;
            }
        }
        return confirm != nullptr;
    }));
    EXPECT_NE(findNamed(confirm, QStringLiteral("Cancel")), nullptr);
    click(findNamed(confirm, QStringLiteral("Cancel")));
    // A short wait lets any removal that Cancel wrongly started show before checking that the
    // account is still there.
    QTest::qWait(30);
    EXPECT_NE(w.store->accountById(account.id), nullptr);
    ASSERT_FALSE(sheet.isNull());

    click(sheet->removeAccountButton());
    confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (FamilyModal* modal : w.window->findChildren<FamilyModal*>()) {
            if (modal->isOpen() &&
                modal->findChild<QPushButton*>(QStringLiteral("confirmButton"))) {
                confirm = modal;
            }
        }
        return confirm != nullptr;
    }));
    click(confirm->findChild<QPushButton*>(QStringLiteral("confirmButton")));
    // Confirming removes the account from the store first; the sheet then closes.
    ASSERT_TRUE(waitUntil([&] { return w.store->accountById(account.id) == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    // Storage holds no accounts afterwards, so the removal was persisted and not just dropped from
    // memory.
    EXPECT_TRUE(runTask(w.world.storage()->load()).isEmpty());
}
