/*
 * Implements the account bundle sheet as a small sequence of steps shown in one scrolling column.
 * Export mode has one body: a password and its confirmation, then `runExport` captures the
 * accounts and spaces, encrypts them, asks for a save path and writes the file. Import mode has a
 * locked body, which decrypts the given bytes with a password into unlocked_. It also has an
 * unlocked body, which summarises that bundle and hands it to the MailStore. A non-empty
 * successTitle_ marks the final step in either mode, and `showStep` derives every body's
 * visibility from it and unlocked_. Each start method refuses to begin while busy_ is set. Each
 * run coroutine holds the sheet through a QPointer and rechecks it after every await.
 */
#include "app/ui/account_transfer/account_transfer_sheet.h"

#include "app/services/account_bundle/account_bundle_exception.h"
#include "app/services/account_bundle/account_bundle_service.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/account_transfer/transfer_file_dialogs.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/note_box.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/sheet_glyphs.h"
#include "app/ui/widgets/error_banner.h"
#include "app/ui/widgets/group_card.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/section_label.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

const QColor kSuccessGreen = QColor::fromRgba(0xFF12A150);

// For example, plural(1, "account", "accounts") gives "1 account", and plural(0, …) gives "0
// accounts".
QString plural(int n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

// A right-aligned row holding one button.
QHBoxLayout* rightAligned(QWidget* button) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

// A summary row: icon, label, and the value in bold at the right.
QWidget* summaryRow(IconKind icon, const QString& label, QLabel** value) {
    // The value label is returned through `value` so the caller can fill it later. Both the row
    // and the value carry `label` as their accessible name.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(10);
    auto* iconView = new QLabel;
    iconView->setPixmap(makeIcon(icon, QColor::fromRgba(0xFF8A8797), 16).pixmap(16, 16));
    layout->addWidget(iconView);
    layout->addWidget(settings_style::secondary(label, 13));
    layout->addStretch(1);
    *value = settings_style::title(QString(), 13, QFont::Bold);
    (*value)->setAccessibleName(label);
    layout->addWidget(*value);
    row->setMinimumHeight(44);
    row->setAccessibleName(label);
    return row;
}

// Writes the bundle where the user chose, readable by the user only (it holds, encrypted,
// every credential); nothing is left behind when writing fails.
bool writeBundle(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target only on commit. That is why a
    // failed write leaves no partial bundle.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write cancels the save rather than committing a truncated file.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

AccountTransferSheet::AccountTransferSheet(MailStore& store, AccountTransferMode mode,
                                           std::optional<QByteArray> importBytes,
                                           std::optional<QString> initialError,
                                           std::function<void()> close, QWidget* parent)
    : QWidget(parent), store_(store), mode_(mode), importBytes_(std::move(importBytes)),
      close_(std::move(close)), error_(initialError.value_or(QString())) {
    const bool exporting = mode_ == AccountTransferMode::exportBundle;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new SheetHeader(exporting ? QStringLiteral("Export Accounts")
                                        : QStringLiteral("Import Accounts"),
                              {}, [this] {
                                  if (close_) {
                                      const auto close = close_;
                                      close();
                                  }
                              });
    column->addWidget(header_);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 0, 24, 24);
    bodyColumn->setSpacing(0);
    // Only the current mode's bodies are built, and the others stay null. showStep, setBusy,
    // actionButton and summary all test for those nulls.
    if (exporting) {
        exportBody_ = buildExportBody();
        bodyColumn->addWidget(exportBody_);
    } else {
        lockedBody_ = buildLockedBody();
        unlockedBody_ = buildUnlockedBody();
        bodyColumn->addWidget(lockedBody_);
        bodyColumn->addWidget(unlockedBody_);
    }
    // The success panel exists in both modes, hidden until successTitle_ is set.
    successPanel_ = buildSuccessPanel();
    bodyColumn->addWidget(successPanel_);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // the sheet's surface shows through
    column->addWidget(scroll, 1);
    setAccessibleName(header_->title());
    // Runs after every body exists, because setError touches each registered banner and showStep
    // touches each body.
    setError(error_);
    showStep();
    // Focus goes to the first password field of the current mode.
    setFocusProxy(exporting ? password_ : bundlePassword_);
}

AccountTransferSheet::~AccountTransferSheet() = default;

QWidget* AccountTransferSheet::buildExportBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(settings_style::paragraph(
        QStringLiteral("Create one portable file containing your accounts, credentials, spaces, "
                       "colors, and account portraits."),
        13));
    column->addSpacing(4);
    column->addWidget(new SectionLabel(QStringLiteral("Protect this bundle")));
    auto* card = new GroupCard;
    auto* password =
        new FormRow(QStringLiteral("Password"), QStringLiteral("At least 8 characters"), true);
    auto* confirm = new FormRow(QStringLiteral("Confirm"), QStringLiteral("Type it again"), true);
    password_ = password->field();
    confirm_ = confirm->field();
    card->addRow(password);
    card->addRow(confirm);
    column->addWidget(card);
    column->addWidget(new NoteBox(QStringLiteral(
        "This password cannot be recovered. Anyone with both the file and password can access "
        "your mail accounts.")));
    auto* banner = new ErrorBanner;
    // Each body registers its banner here. setError writes one message into all of them, and only
    // the visible body's banner is seen.
    banners_.append(banner);
    column->addWidget(banner);
    save_ = new ProgressButton(QStringLiteral("Save Encrypted Bundle"), IconKind::lock);
    save_->onClick([this] { startExport(); });
    column->addSpacing(4);
    column->addLayout(rightAligned(save_));
    // Return in Confirm starts the export just like the button. The busy_ guard in startExport
    // ignores a second start while one is running.
    connect(confirm_, &QLineEdit::returnPressed, this, &AccountTransferSheet::startExport);
    return body;
}

QWidget* AccountTransferSheet::buildLockedBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(settings_style::paragraph(
        QStringLiteral("Enter the bundle password. Wrenlow decrypts it only in memory and then "
                       "places credentials in this device’s secure storage."),
        13));
    column->addSpacing(4);
    auto* card = new GroupCard;
    auto* password =
        new FormRow(QStringLiteral("Password"), QStringLiteral("Bundle password"), true);
    bundlePassword_ = password->field();
    card->addRow(password);
    column->addWidget(card);
    auto* banner = new ErrorBanner;
    banners_.append(banner);
    column->addWidget(banner);
    unlock_ = new ProgressButton(QStringLiteral("Unlock Bundle"), IconKind::unlock);
    unlock_->onClick([this] { startUnlock(); });
    column->addSpacing(4);
    column->addLayout(rightAligned(unlock_));
    connect(bundlePassword_, &QLineEdit::returnPressed, this, &AccountTransferSheet::startUnlock);
    return body;
}

QWidget* AccountTransferSheet::buildUnlockedBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionLabel(QStringLiteral("Ready to import")));
    auto* card = new GroupCard;
    // The value labels are stored in the members passed here, and showStep fills them once a
    // bundle is unlocked.
    card->addRow(summaryRow(IconKind::mail, QStringLiteral("Mail accounts"), &accountsValue_));
    card->addRow(summaryRow(IconKind::workspace, QStringLiteral("Spaces"), &spacesValue_));
    card->addRow(summaryRow(IconKind::calendar, QStringLiteral("Created"), &createdValue_));
    column->addWidget(card);
    column->addWidget(new NoteBox(QStringLiteral("Matching accounts will be updated. Accounts "
                                                 "already on this device that are not in the "
                                                 "bundle will remain.")));
    auto* banner = new ErrorBanner;
    banners_.append(banner);
    column->addWidget(banner);
    import_ = new ProgressButton(QStringLiteral("Import"), IconKind::check);
    import_->onClick([this] { startImport(); });
    column->addSpacing(4);
    column->addLayout(rightAligned(import_));
    return body;
}

QWidget* AccountTransferSheet::buildSuccessPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 28, 0, 12);
    column->setSpacing(10);
    auto* badge = new GlyphView(SheetGlyph::checkBadge, kSuccessGreen, 64);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    successTitleLabel_ = settings_style::title(QString(), 18, QFont::Bold);
    successTitleLabel_->setAlignment(Qt::AlignHCenter);
    successTitleLabel_->setWordWrap(true);
    column->addWidget(successTitleLabel_);
    successMessageLabel_ = settings_style::paragraph(QString(), 13);
    successMessageLabel_->setAlignment(Qt::AlignHCenter);
    column->addWidget(successMessageLabel_);
    column->addSpacing(12);
    done_ = new ProgressButton(QStringLiteral("Done"));
    done_->setMinimumWidth(120);
    // Copies close_ before calling it, for the same reason as the header's close.
    done_->onClick([this] {
        if (close_) {
            const auto close = close_;
            close();
        }
    });
    column->addWidget(done_, 0, Qt::AlignHCenter);
    return panel;
}

QLineEdit* AccountTransferSheet::passwordField() const {
    return mode_ == AccountTransferMode::exportBundle ? password_ : bundlePassword_;
}

// Order matters. Once successTitle_ is set, Done is the action in either mode. Before that, export
// uses Save, and import uses Unlock until a bundle is unlocked, then Import.
ProgressButton* AccountTransferSheet::actionButton() const {
    if (!successTitle_.isEmpty()) {
        return done_;
    }
    if (mode_ == AccountTransferMode::exportBundle) {
        return save_;
    }
    return unlocked_ ? import_ : unlock_;
}

QStringList AccountTransferSheet::summary() const {
    // Empty in export mode, where the summary labels are never built.
    if (!accountsValue_) {
        return {};
    }
    return {accountsValue_->text(), spacesValue_->text(), createdValue_->text()};
}

// Pads to a four-digit year and two-digit month and day. For example, year 7, month 3, day 5 gives
// "Wrenlow Accounts 0007-03-05." followed by the extension.
QString AccountTransferSheet::suggestedFileName(const QDate& date) {
    return QStringLiteral("Wrenlow Accounts %1-%2-%3.")
               .arg(date.year(), 4, 10, QLatin1Char('0'))
               .arg(date.month(), 2, 10, QLatin1Char('0'))
               .arg(date.day(), 2, 10, QLatin1Char('0')) +
           TransferFileDialogs::extension;
}

// For example, (1, 3) gives "1 account and 3 spaces are ready to import."
QString AccountTransferSheet::exportedMessage(int accounts, int spaces) {
    return plural(accounts, QStringLiteral("account"), QStringLiteral("accounts")) +
           QStringLiteral(" and ") +
           plural(spaces, QStringLiteral("space"), QStringLiteral("spaces")) +
           QStringLiteral(" are ready to import.");
}

// A zero count is left out. For example, (2, 0) gives "2 added. Wrenlow is…", and (2, 1) gives "2
// added · 1 updated. Wrenlow is…".
QString AccountTransferSheet::importedMessage(int added, int updated) {
    QStringList parts;
    if (added > 0) {
        parts.append(QString::number(added) + QStringLiteral(" added"));
    }
    if (updated > 0) {
        parts.append(QString::number(updated) + QStringLiteral(" updated"));
    }
    return parts.join(QStringLiteral(" · ")) +
           QStringLiteral(". Wrenlow is reconnecting the restored mailboxes now.");
}

QString AccountTransferSheet::createdText(const QDateTime& createdAt) {
    // Converted to local time first, so the date shown is the user's calendar day. The year is not
    // padded, unlike in suggestedFileName.
    const QDate date = createdAt.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

void AccountTransferSheet::setError(const QString& error) {
    error_ = error;
    for (ErrorBanner* banner : std::as_const(banners_)) {
        banner->setMessage(error);
        // An empty message hides every banner.
        banner->setVisible(!error.isEmpty());
    }
}

void AccountTransferSheet::setBusy(bool busy) {
    busy_ = busy;
    // Null entries are skipped, since only the current mode's buttons exist. done_ is never made
    // busy.
    for (ProgressButton* button : {save_, unlock_, import_}) {
        if (button) {
            button->setBusy(busy);
        }
    }
}

void AccountTransferSheet::showStep() {
    // Visibility: success shows only the panel. Otherwise export shows its body, and import shows
    // the locked body until unlocked_ holds a bundle, then the unlocked one.
    const bool success = !successTitle_.isEmpty();
    successPanel_->setVisible(success);
    successTitleLabel_->setText(successTitle_);
    successMessageLabel_->setText(successMessage_);
    if (exportBody_) {
        exportBody_->setVisible(!success);
    }
    // unlockedBody_ is built together with lockedBody_, so testing lockedBody_ covers both.
    if (lockedBody_) {
        lockedBody_->setVisible(!success && !unlocked_);
        unlockedBody_->setVisible(!success && unlocked_.has_value());
    }
    // Refilled whenever a bundle is held. For example, 1 account labels the button "Import 1
    // Account", and 3 labels it "Import 3 Accounts".
    if (unlocked_) {
        const int accounts = int(unlocked_->accounts.size());
        accountsValue_->setText(QString::number(accounts));
        spacesValue_->setText(QString::number(unlocked_->workspaces.size()));
        createdValue_->setText(createdText(unlocked_->createdAt));
        import_->setText(
            QStringLiteral("Import ") + QString::number(accounts) +
            (accounts == 1 ? QStringLiteral(" Account") : QStringLiteral(" Accounts")));
    }
    if (success) {
        done_->setFocus(Qt::OtherFocusReason);
    }
}

void AccountTransferSheet::startExport() {
    // Also ignored after success, so Return in Confirm cannot start a second export once the
    // bundle is saved.
    if (busy_ || mode_ != AccountTransferMode::exportBundle || !successTitle_.isEmpty()) {
        return;
    }
    const QString password = password_->text();
    // Code points, not UTF-16 units: a character outside the Basic Multilingual Plane is one.
    if (password.toUcs4().size() < 8) {
        setError(QStringLiteral("Use a password with at least 8 characters."));
        return;
    }
    if (confirm_->text() != password) {
        setError(QStringLiteral("The two passwords do not match."));
        return;
    }
    // Set before spawning, so clicks or Return presses during the run are ignored.
    setBusy(true);
    setError(QString());
    // `this` converts to the QPointer the coroutine holds.
    platform::spawn(runExport(this, password), QStringLiteral("account bundle export"));
}

QCoro::Task<> AccountTransferSheet::runExport(QPointer<AccountTransferSheet> self,
                                              QString password) {
    // Taken while the sheet is known to be alive, so the store can be tested on its own after the
    // first await.
    QPointer<MailStore> store = &self->store_;
    std::optional<QString> failure;
    int accounts = 0;
    int spaces = 0;
    bool saved = false;
    try {
        QCoro::Task<std::pair<QString, QString>> reading = store->accountStore().gmailClient();
        // The client id and secret are passed to capture along with the accounts, spaces and theme
        // key.
        const auto [clientId, clientSecret] = co_await std::move(reading);
        if (!self || !store) {
            co_return;
        }
        AccountBundleData data =
            AccountBundleService::capture(store->accounts(), MailStore::allWorkspaces().themeKey,
                                          clientId, clientSecret, store->workspaces());
        // Counted before data is moved into encrypt, for use in the success message.
        accounts = int(data.accounts.size());
        spaces = int(data.workspaces.size());
        QCoro::Task<QString> encrypting = AccountBundleService::encrypt(std::move(data), password);
        const QString text = co_await std::move(encrypting);
        if (!self) {
            co_return;
        }
        // The save dialog comes only after encryption succeeds, so a failed encryption never asks
        // for a path.
        QCoro::Task<std::optional<QString>> choosing = TransferFileDialogs::chooseBundleToSave(
            self, QStringLiteral("Save Wrenlow Account Bundle"),
            suggestedFileName(QDate::currentDate()));
        const std::optional<QString> path = co_await std::move(choosing);
        if (!self) {
            co_return;
        }
        if (!path) {
            self->setBusy(false); // cancelled: the form stays as it was
            co_return;
        }
        if (!writeBundle(*path, text.toUtf8())) {
            // A write failure becomes a plain Error, which the catch-all below logs and reports
            // with the fixed message.
            throw Error(QStringLiteral("the bundle file could not be written"));
        }
        saved = true;
    } catch (const AccountBundleException& error) {
        failure = error.userText();
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: account bundle export failed: ") +
                          errorText(std::current_exception()));
        failure = QStringLiteral("Wrenlow could not save the account bundle.");
    }
    if (!self) {
        co_return;
    }
    self->setBusy(false);
    if (failure) {
        self->setError(*failure);
        co_return;
    }
    if (saved) {
        // The passwords are cleared only after the file is saved. On failure they stay, so the
        // user can retry.
        self->password_->clear();
        self->confirm_->clear();
        self->successTitle_ = QStringLiteral("Account bundle saved");
        self->successMessage_ = exportedMessage(accounts, spaces);
        self->showStep();
    }
}

void AccountTransferSheet::startUnlock() {
    // Requires import mode, bytes to decrypt and no bundle already unlocked. Without import bytes
    // the Unlock action does nothing.
    if (busy_ || mode_ != AccountTransferMode::importBundle || unlocked_ || !importBytes_ ||
        !successTitle_.isEmpty()) {
        return;
    }
    const QString password = bundlePassword_->text();
    // Only emptiness is checked here. Whether the password is right is left to decrypt.
    if (password.isEmpty()) {
        setError(QStringLiteral("Enter the password used to export this bundle."));
        return;
    }
    setBusy(true);
    setError(QString());
    platform::spawn(runUnlock(this, password), QStringLiteral("account bundle unlock"));
}

QCoro::Task<> AccountTransferSheet::runUnlock(QPointer<AccountTransferSheet> self,
                                              QString password) {
    std::optional<QString> failure;
    std::optional<AccountBundleData> bundle;
    try {
        // Decoding the whole buffer statelessly flags any invalid UTF-8 through hasError(). That
        // becomes an Error, reported by the catch-all.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(*self->importBytes_);
        if (utf8.hasError()) {
            throw Error(QStringLiteral("the bundle file is not UTF-8 text"));
        }
        QCoro::Task<AccountBundleData> decrypting = AccountBundleService::decrypt(text, password);
        bundle = co_await std::move(decrypting);
    } catch (const AccountBundleException& error) {
        failure = error.userText();
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: account bundle unlock failed: ") +
                          errorText(std::current_exception()));
        failure = QStringLiteral("Wrenlow could not unlock this account bundle.");
    }
    if (!self) {
        co_return;
    }
    self->setBusy(false);
    if (failure) {
        self->setError(*failure);
        co_return;
    }
    // The field is cleared and unlocked_ set only on success. A wrong password leaves the locked
    // step as it was, ready for another try.
    self->bundlePassword_->clear();
    self->unlocked_ = std::move(bundle);
    self->showStep();
    // Focus moves to Import, which showStep has just revealed and labelled with the account count.
    self->import_->setFocus(Qt::OtherFocusReason);
}

void AccountTransferSheet::startImport() {
    // Needs an unlocked bundle, so import cannot start from the locked step.
    if (busy_ || !unlocked_ || !successTitle_.isEmpty()) {
        return;
    }
    setBusy(true);
    setError(QString());
    platform::spawn(runImport(this), QStringLiteral("account bundle import"));
}

QCoro::Task<> AccountTransferSheet::runImport(QPointer<AccountTransferSheet> self) {
    QPointer<MailStore> store = &self->store_;
    std::optional<AccountBundleMergeResult> result;
    try {
        QCoro::Task<AccountBundleMergeResult> importing =
            store->importAccountBundle(*self->unlocked_);
        result = co_await std::move(importing);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: account bundle import failed: ") +
                          errorText(std::current_exception()));
    }
    if (!self) {
        co_return; // what reached the store completes there
    }
    self->setBusy(false);
    if (!result) {
        // The unlocked bundle stays, so the button can be pressed again.
        self->setError(QStringLiteral("Wrenlow could not finish importing these accounts."));
        co_return;
    }
    // Drops the decrypted bundle once it is imported. The success step needs only the counts.
    self->unlocked_.reset();
    self->successTitle_ = QStringLiteral("Accounts imported");
    self->successMessage_ = importedMessage(result->added, result->updated);
    self->showStep();
}

} // namespace wrenlow::app
