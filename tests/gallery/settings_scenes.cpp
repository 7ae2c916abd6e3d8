// The settings sheet in the settings window (side rail) and a narrow window (top bar), its
// overlay and drawer forms in the main window, the add-account and account-settings sheets and
// both account-transfer modes.
#include "app/main/wrenlow_app.h"
#include "app/services/account_bundle/account_bundle_service.h"
#include "app/services/account_store/account_store.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/account_settings/account_settings_sheet.h"
#include "app/ui/account_transfer/account_transfer_sheet.h"
#include "app/ui/account_transfer/transfer_file_dialogs.h"
#include "app/ui/add_account/add_account_sheet.h"
#include "app/ui/add_account/form_footer.h"
#include "app/ui/add_account/google_form.h"
#include "app/ui/add_account/manual_form.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/settings_sheet.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/mobile_task_drawer.h"
#include "app/ui/widgets/window_context.h"
#include "gallery.h"
#include "support/store_world.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QUuid>

using namespace wrenlow::app;
using wrenlow::gallery::Scene;
using wrenlow::gallery::SceneContext;
using wrenlow::gallery::SceneRegistration;

namespace {

// Settings-window scenes are shot at 820 and 560 wide. kSettingsHeight is shared with the transfer
// scenes. Sheet scenes use 1280 and 600, with their height of 800 given at each registration.
const QList<int> kSettingsWidths{820, 560};
constexpr int kSettingsHeight = 620;
const QList<int> kSheetWidths{1280, 600};

// A configuration of its own for the settings scenes: three accounts, two spaces, a few
// trusted and blocked senders, kept in a private folder and keyring item. The keyring item is
// left to the test world, which is thrown away after the run.
class SceneStore : public QObject {
public:
    // A unique keyring service name and a private folder make the options. The accounts are saved
    // through a kept coroutine and waited on before the order, workspaces and preferences are
    // written. Only then is the MailStore created and initialised for settings. As a child of
    // owner, the store and folder go away with the scene's widget.
    explicit SceneStore(SceneContext& ctx, QObject* owner) : QObject(owner) {
        const QString service =
            QStringLiteral("WrenlowGallery-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        MailStoreOptions options = wrenlow::test::StoreWorld::optionsAt(dir_.path(), service, true);
        AccountStore storage(options.accountStore);
        const QList<AccountConfig> seeded = accounts();
        bool saved = false;
        ctx.keep(save(options.accountStore, seeded, &saved));
        // saved lives on this stack; the coroutine sets it through the pointer it was given.
        ctx.waitUntil([&] { return saved; });
        storage.saveAccountOrder(seeded);
        // Personal holds the first and third seeded accounts, and Studio holds the second.
        storage.saveWorkspaces(
            {Workspace{QStringLiteral("Personal"), QStringLiteral("Aurora"),
                       QStringLiteral("✉️"), QStringList{seeded[0].id, seeded[2].id}},
             Workspace{QStringLiteral("Studio"), QStringLiteral("Sky"), QStringLiteral("🎨"),
                       QStringList{seeded[1].id}}});
        storage.setPersonalMembershipApplied();
        storage.setCurrentWorkspace(-1);
        // The theme follows the context's dark flag and uses the same two keys that gallery_main
        // writes.
        storage.setAllWorkspacesTheme(ctx.dark() ? QStringLiteral("Midnight")
                                                 : QStringLiteral("Aurora"));
        storage.setTrustedRemoteContentSenders(
            {QStringLiteral("news@letters.demo"), QStringLiteral("studio@design.demo")});
        storage.setBlockedSenders({QStringLiteral("offers@spam.demo")});
        storage.setSyncIntervalMinutes(5);
        storage.setHtmlBubbleMode(HtmlBubbleMode::htmlPreview);
        store_ = new MailStore(options, this);
        ctx.keep(store_->initForSettings());
        ctx.waitUntil([this] { return store_->initialized(); });
    }

    MailStore& store() { return *store_; }
    // These pick accounts by position in accountRecords(), relying on the order in which they were
    // seeded.
    QString firstAccountId() const { return store_->accountRecords().value(0)->id; }
    QString gmailAccountId() const { return store_->accountRecords().value(1)->id; }

private:
    // Three accounts with fresh ids. The IMAP one has a signature. The gmail-kind one has an empty
    // token object and a colour of its own. The POP3 one uses port 995 and has no display name.
    static QList<AccountConfig> accounts() {
        AccountConfig imap;
        imap.id = MailStore::newId();
        imap.displayName = QStringLiteral("Maya Chen");
        imap.email = QStringLiteral("maya@olvane.demo");
        imap.kind = AccountKind::imap;
        imap.incomingHost = QStringLiteral("imap.olvane.demo");
        imap.outgoingHost = QStringLiteral("smtp.olvane.demo");
        imap.password = QStringLiteral("gallery-password");
        imap.signature = QStringLiteral("— Maya");
        AccountConfig gmail;
        gmail.id = MailStore::newId();
        gmail.displayName = QStringLiteral("Maya at the studio");
        gmail.email = QStringLiteral("maya.studio@gmail.demo");
        gmail.kind = AccountKind::gmail;
        gmail.oauthTokenJson = QStringLiteral("{}");
        gmail.colorValue = 0xFF0F7B5F;
        AccountConfig pop;
        pop.id = MailStore::newId();
        pop.email = QStringLiteral("archive@family.demo");
        pop.kind = AccountKind::pop3;
        pop.incomingHost = QStringLiteral("pop.family.demo");
        pop.incomingPort = 995;
        pop.outgoingHost = QStringLiteral("smtp.family.demo");
        pop.password = QStringLiteral("gallery-password");
        return {imap, gmail, pop};
    }
    // The options and accounts are taken by value, so the coroutine frame holds its own copies
    // while it is suspended. The local AccountStore stays alive across the await, and done is set
    // only after saving completes.
    static QCoro::Task<> save(AccountStore::Options options, QList<AccountConfig> accounts,
                              bool* done) {
        AccountStore storage(options);
        QCoro::Task<> saving = storage.save(accounts);
        co_await std::move(saving);
        *done = true;
    }

    QTemporaryDir dir_;
    MailStore* store_ = nullptr;
};

// The settings window's content: the sheet over the whole window.
SettingsSheet* settingsWindow(SceneContext& ctx, const QString& page) {
    // The holder is the content, and the SceneStore is its child, so the data lives as long as the
    // sheet. The sheet is sized once to the context's width and height and does not follow later
    // resizes; its close callback does nothing.
    auto* holder = new QWidget;
    ctx.setContent(holder);
    auto* data = new SceneStore(ctx, holder);
    SettingsSheetOptions options;
    options.nativeSettingsHost = true;
    options.page = page;
    options.close = [] {
    };
    auto* sheet = new SettingsSheet(data->store(), ctx.olv(), options, holder);
    sheet->resize(ctx.width(), ctx.height());
    sheet->show();
    return sheet;
}

// Each call registers one settings-window scene. The registration is heap-allocated and kept in a
// function-static list, so it stays registered for the whole run. The page is converted into a
// QString inside the lambda.
void settingsScene(const char* state, const char* page) {
    static QList<SceneRegistration*> keep;
    keep.append(new SceneRegistration(
        Scene{QStringLiteral("settings"), QString::fromLatin1(state),
              [page = QString::fromLatin1(page)](SceneContext& ctx) { settingsWindow(ctx, page); },
              kSettingsWidths, kSettingsHeight}));
}

// The lambda runs the registrations once, during static initialisation.
const bool pages = [] {
    settingsScene("general", "general");
    settingsScene("appearance", "appearance");
    settingsScene("notifications", "notifications");
    settingsScene("spaces", "spaces");
    settingsScene("accounts", "accounts");
    settingsScene("shortcuts", "shortcuts");
    return true;
}();

// The settings as an overlay of a wide main window whose settings window could not be made.
const SceneRegistration overlay{
    Scene{QStringLiteral("settings"),
          QStringLiteral("overlay"),
          [](SceneContext& ctx) {
              // The backdrop is the content and owns the store. The sheet is shown as an overlay
              // on the app window, with one 1280×800 shot per theme.
              auto* backdrop = ctx.backdrop();
              ctx.setContent(backdrop);
              auto* data = new SceneStore(ctx, backdrop);
              SettingsSheetOptions options;
              options.page = QStringLiteral("appearance");
              options.close = [] {
              };
              showFamilyOverlay(&ctx.app(), new SettingsSheet(data->store(), ctx.olv(), options),
                                false, 620, 820, true);
          },
          {1280},
          800}};

// The settings in the drawer of a narrow main window.
const SceneRegistration drawer{
    Scene{QStringLiteral("settings"),
          QStringLiteral("drawer"),
          [](SceneContext& ctx) {
              // The task returned by showMobileTaskDrawer is kept, so the drawer's coroutine runs
              // until the context ends. The scene is shot at 600 and 420.
              auto* backdrop = ctx.backdrop();
              ctx.setContent(backdrop);
              auto* data = new SceneStore(ctx, backdrop);
              SettingsSheetOptions options;
              options.drawer = true;
              options.close = [] {
              };
              ctx.keep(showMobileTaskDrawer(&ctx.app(), QStringLiteral("Settings"),
                                            new SettingsSheet(data->store(), ctx.olv(), options),
                                            ctx.olv().settingsSurface(), true));
          },
          {600, 420},
          800}};

// ---- add account ------------------------------------------------------------------------------

AddAccountSheet* addAccount(SceneContext& ctx) {
    auto* backdrop = ctx.backdrop();
    ctx.setContent(backdrop);
    auto* data = new SceneStore(ctx, backdrop);
    AddAccountSheet* sheet = nullptr;
    // At 900 wide or more, the sheet is an overlay on the app window. Narrower, it is a page
    // covering the backdrop with an opaque settings-surface background. With kSheetWidths, 1280
    // takes the overlay and 600 the page. Either way, the function then waits for the sheet to
    // report that its client is loaded.
    const bool overlay = ctx.width() >= 900;
    auto* child = sheet = new AddAccountSheet(data->store(), [] {});
    if (overlay) {
        showFamilyOverlay(&ctx.app(), child, false, 520, 720, true);
    } else {
        // The page over the whole window of a narrow window.
        child->setParent(backdrop);
        child->setGeometry(backdrop->rect());
        child->setAutoFillBackground(true);
        QPalette palette = child->palette();
        palette.setColor(QPalette::Window, ctx.olv().settingsSurface());
        child->setPalette(palette);
        child->show();
        child->raise();
    }
    ctx.waitUntil([sheet] { return sheet->clientLoaded(); });
    return sheet;
}

// prepare runs on the sheet after it has been placed and its client has loaded, putting it into
// the state the scene names.
void addAccountScene(const char* state, std::function<void(AddAccountSheet*)> prepare) {
    static QList<SceneRegistration*> keep;
    keep.append(new SceneRegistration(
        Scene{QStringLiteral("add_account"), QString::fromLatin1(state),
              [prepare](SceneContext& ctx) { prepare(addAccount(ctx)); }, kSheetWidths, 800}));
}

const bool addAccountScenes = [] {
    addAccountScene("pick", [](AddAccountSheet*) {});
    addAccountScene("gmail", [](AddAccountSheet* sheet) {
        // The client id is set before switching mode; the next scene passes empty strings instead.
        sheet->googleForm()->setClient(QStringLiteral("1234-gallery.apps.googleusercontent.com"),
                                       QString());
        sheet->showMode(AddAccountSheet::Mode::gmail);
    });
    addAccountScene("gmail-not-configured", [](AddAccountSheet* sheet) {
        sheet->googleForm()->setClient(QString(), QString());
        sheet->showMode(AddAccountSheet::Mode::gmail);
    });
    addAccountScene("microsoft", [](AddAccountSheet* sheet) {
        sheet->showMode(AddAccountSheet::Mode::microsoft);
    });
    addAccountScene("manual", [](AddAccountSheet* sheet) {
        sheet->showMode(AddAccountSheet::Mode::manual);
        ManualForm* form = sheet->manualForm();
        form->email()->setText(QStringLiteral("maya@fastmail.com"));
        form->password()->setText(QStringLiteral("secret-secret"));
    });
    addAccountScene("manual-pop3", [](AddAccountSheet* sheet) {
        sheet->showMode(AddAccountSheet::Mode::manual);
        sheet->manualForm()->setPop3(true);
        sheet->manualForm()->email()->setText(QStringLiteral("family@yahoo.com"));
    });
    // The error and the save-anyway control are set straight on the footer rather than coming from
    // a sign-in.
    addAccountScene("server-error", [](AddAccountSheet* sheet) {
        sheet->showMode(AddAccountSheet::Mode::manual);
        ManualForm* form = sheet->manualForm();
        form->email()->setText(QStringLiteral("maya@olvane.demo"));
        form->password()->setText(QStringLiteral("not-the-password"));
        form->incomingHost()->setText(QStringLiteral("imap.olvane.demo"));
        form->outgoingHost()->setText(QStringLiteral("smtp.olvane.demo"));
        form->footer()->setError(QStringLiteral(
            "The IMAP server refused the sign-in: [AUTHENTICATIONFAILED] Authentication failed."));
        form->footer()->setSaveAnywayVisible(true);
    });
    return true;
}();

// ---- account settings -----------------------------------------------------------------------

void accountSettingsScene(const char* state, bool gmail) {
    static QList<SceneRegistration*> keep;
    keep.append(new SceneRegistration(Scene{
        QStringLiteral("account_settings"), QString::fromLatin1(state),
        [gmail](SceneContext& ctx) {
            auto* backdrop = ctx.backdrop();
            ctx.setContent(backdrop);
            auto* data = new SceneStore(ctx, backdrop);
            // Uses the same 900-wide cut-off and page fallback as addAccount. The IMAP variant
            // types a new display name after the sheet is shown.
            auto* sheet = new AccountSettingsSheet(
                data->store(), gmail ? data->gmailAccountId() : data->firstAccountId(), [] {});
            if (ctx.width() >= 900) {
                showFamilyOverlay(&ctx.app(), sheet, false, 540, 600, true);
            } else {
                sheet->setParent(backdrop);
                sheet->setGeometry(backdrop->rect());
                sheet->setAutoFillBackground(true);
                QPalette palette = sheet->palette();
                palette.setColor(QPalette::Window, ctx.olv().settingsSurface());
                sheet->setPalette(palette);
                sheet->show();
                sheet->raise();
            }
            if (!gmail) {
                sheet->displayName()->setText(QStringLiteral("Maya Chen-Rivera"));
            }
        },
        kSheetWidths, 800}));
}

const bool accountSettingsScenes = [] {
    accountSettingsScene("imap", false);
    accountSettingsScene("gmail", true);
    return true;
}();

// ---- account transfer -----------------------------------------------------------------------

QCoro::Task<> encryptInto(AccountBundleData data, QString* text);

// Resumes with the given path at once, in the form the save-dialog hook returns.
QCoro::Task<std::optional<QString>> chosenPath(QString path) {
    co_return path;
}

// A real bundle of the scene's configuration (the key derivation runs as it would).
QByteArray bundleOf(SceneContext& ctx, MailStore& store) {
    // Captures the store's accounts and workspaces with the Aurora theme. They are encrypted
    // through a kept coroutine with the password that the import-unlocked scene types. The
    // function waits up to 20 s for the text to be filled.
    QString text;
    ctx.keep(encryptInto(AccountBundleService::capture(store.accounts(), QStringLiteral("Aurora"),
                                                       QString(), QString(), store.workspaces()),
                         &text));
    ctx.waitUntil([&] { return !text.isEmpty(); }, 20000);
    return text.toUtf8();
}

// Declared earlier so bundleOf can call it. The data is held by value in the frame while encrypt
// runs.
QCoro::Task<> encryptInto(AccountBundleData data, QString* text) {
    QCoro::Task<QString> encrypting =
        AccountBundleService::encrypt(std::move(data), QStringLiteral("gallery-bundle"));
    *text = co_await std::move(encrypting);
}

void transferScene(const char* state, AccountTransferMode mode,
                   std::function<void(AccountTransferSheet*)> prepare,
                   std::optional<QString> initialError = std::nullopt) {
    static QList<SceneRegistration*> keep;
    keep.append(new SceneRegistration(Scene{
        QStringLiteral("account_transfer"),
        QString::fromLatin1(state),
        [mode, prepare, initialError](SceneContext& ctx) {
            // Builds the settings window on its accounts page, as settingsWindow does. Import
            // scenes then get a fresh bundle of the scene's own configuration as bytes, while
            // export scenes get none.
            auto* holder = new QWidget;
            ctx.setContent(holder);
            auto* data = new SceneStore(ctx, holder);
            // In the settings window, over its own settings.
            SettingsSheetOptions options;
            options.nativeSettingsHost = true;
            options.page = QStringLiteral("accounts");
            options.close = [] {
            };
            auto* settings = new SettingsSheet(data->store(), ctx.olv(), options, holder);
            settings->resize(ctx.width(), ctx.height());
            settings->show();
            std::optional<QByteArray> bytes;
            if (mode == AccountTransferMode::importBundle) {
                bytes = bundleOf(ctx, data->store());
            }
            auto* sheet = new AccountTransferSheet(data->store(), mode, bytes, initialError, [] {});
            // At 600 wide or more the sheet is an overlay on the app window, otherwise a page over
            // the holder, so 820 takes the overlay and 560 the page. prepare runs next, then up to
            // 20 s are allowed for busy to clear.
            if (ctx.width() >= 600) {
                showFamilyOverlay(&ctx.app(), sheet, true, 590, 500, true);
            } else {
                sheet->setParent(holder);
                sheet->setGeometry(holder->rect());
                sheet->setAutoFillBackground(true);
                QPalette palette = sheet->palette();
                palette.setColor(QPalette::Window, ctx.olv().settingsSurface());
                sheet->setPalette(palette);
                sheet->show();
                sheet->raise();
            }
            prepare(sheet);
            ctx.waitUntil([sheet] { return !sheet->busy(); }, 20000);
        },
        {820, 560},
        kSettingsHeight}));
}

const bool transferScenes = [] {
    transferScene("export", AccountTransferMode::exportBundle, [](AccountTransferSheet* sheet) {
        sheet->passwordField()->setText(QStringLiteral("correct horse"));
        // The confirmation differs from the password by one letter before the export is started.
        sheet->confirmField()->setText(QStringLiteral("correct hors"));
        sheet->startExport();
    });
    transferScene(
        "import-locked", AccountTransferMode::importBundle, [](AccountTransferSheet*) {},
        QStringLiteral("The password is incorrect or the bundle has been damaged."));
    transferScene("import-unlocked", AccountTransferMode::importBundle,
                  [](AccountTransferSheet* sheet) {
                      sheet->passwordField()->setText(QStringLiteral("gallery-bundle"));
                      sheet->startUnlock();
                  });
    transferScene("export-saved", AccountTransferMode::exportBundle,
                  [](AccountTransferSheet* sheet) {
                      // The static folder lasts until exit. The hook returns a path inside it,
                      // named as the sheet proposed, without showing a dialog.
                      static QTemporaryDir folder;
                      TransferFileDialogs::setSaveDialog([](QWidget*, QString, QString name) {
                          return chosenPath(folder.filePath(name));
                      });
                      sheet->passwordField()->setText(QStringLiteral("correct horse"));
                      sheet->confirmField()->setText(QStringLiteral("correct horse"));
                      sheet->startExport();
                  });
    return true;
}();

} // namespace
