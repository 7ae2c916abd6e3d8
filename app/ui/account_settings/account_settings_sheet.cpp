/*
 * Edits one stored account (display name, signature, the connection fields of IMAP and POP
 * accounts, marker colour and portrait) and writes the changes back to the MailStore. The form is
 * built once from stored(). Every edit calls refreshState, which compares the fields with a fresh
 * stored() copy through dirty() to redraw the portrait and enable Save. Photo choice, Google photo
 * refresh, save and removal run as spawned coroutines that hold the sheet through a QPointer and
 * check it after each await, because the sheet can be destroyed while they wait. photoBusy_ and
 * saving_ keep these operations from overlapping and block closing during a save.
 */
#include "app/ui/account_settings/account_settings_sheet.h"

#include "app/services/avatar/avatar_artwork_cache.h"
#include "app/services/avatar/avatar_identity.h"
#include "app/services/oauth/gmail_auth.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/account_settings/account_color_palette.h"
#include "app/ui/account_settings/portrait_file.h"
#include "app/ui/account_settings/portrait_view.h"
#include "app/ui/add_account/add_account_environment.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/group_card.h"
#include "app/ui/widgets/icon_button.h"
#include "app/ui/widgets/section_label.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

const QUrl kGoogleProfile(QStringLiteral("https://myaccount.google.com/profile"));

// Demo, and any value not listed, falls through to "Demo account".
QString kindLabel(AccountKind kind) {
    switch (kind) {
    case AccountKind::gmail:
        return QStringLiteral("Gmail account");
    case AccountKind::microsoft:
        return QStringLiteral("Microsoft account");
    case AccountKind::imap:
        return QStringLiteral("IMAP account");
    case AccountKind::pop3:
        return QStringLiteral("POP account");
    case AccountKind::demo:
        break;
    }
    return QStringLiteral("Demo account");
}

// Strips only trailing whitespace, so a signature keeps its leading indentation: "  Bob \n"
// becomes "  Bob".
QString trimmedEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

// Surrounding spaces are ignored (" 993 " gives 993). Empty or non-numeric text gives no port.
std::optional<int> portOf(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(port) : std::nullopt;
}

// An unparsable field counts as a change, which makes canSave check the ports and refuse to save.
bool portDiffers(const QString& field, int stored) {
    const std::optional<int> port = portOf(field);
    return !port || *port != stored;
}

// A blank or whitespace-only address counts as no portrait, so a stored "" compares equal to
// nullopt.
std::optional<QString> blankAsNone(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// A labelled row holding a three-line text area.
QWidget* textAreaRow(const QString& label, QPlainTextEdit* area) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(10);
    auto* name = settings_style::secondary(label, 13);
    name->setFixedWidth(FormRow::labelWidth);
    // Top alignment keeps the label beside the first line of the text area.
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(area, 1);
    return row;
}

// Adds 8 pixels and a heading to the column and returns the same column.
QVBoxLayout* section(QVBoxLayout* column, const QString& title) {
    column->addSpacing(8);
    column->addWidget(new SectionLabel(title));
    return column;
}

} // namespace

AccountSettingsSheet::AccountSettingsSheet(MailStore& store, QString accountId,
                                           std::function<void()> close, QWidget* parent)
    : QWidget(parent), store_(store), accountId_(std::move(accountId)), close_(std::move(close)) {
    // kind_, color_ and portraitAddress_ are working copies; the sheet edits them and they reach
    // the store only in runSave.
    const AccountConfig account = stored();
    kind_ = account.kind;
    color_ = account.colorValue;
    portraitAddress_ = blankAsNone(account.avatarUrl);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
        new SheetHeader(QStringLiteral("Account Settings"), {}, [this] { closeSheet(); }));

    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 0, 24, 18);
    column->setSpacing(10);
    // buildIdentity creates portrait_, nameLabel_, choosePhoto_ and removePhoto_, which
    // refreshState uses unconditionally.
    column->addWidget(buildIdentity());

    section(column, QStringLiteral("Sending identity"));
    auto* identity = new GroupCard;
    displayName_ =
        new FormRow(QStringLiteral("Display name"), QStringLiteral("Name shown to recipients"));
    displayName_->setText(account.displayName);
    identity->addRow(displayName_);
    column->addWidget(identity);
    column->addWidget(settings_style::tertiary(
        QStringLiteral("Used for new messages and replies. Existing mail stays unchanged."), 11.5));

    section(column, QStringLiteral("Signature"));
    auto* signatureCard = new GroupCard;
    signature_ = new QPlainTextEdit;
    signature_->setProperty("wrenlowRole", QStringLiteral("bare"));
    signature_->setPlaceholderText(QStringLiteral("Added to new messages and replies"));
    signature_->setAccessibleName(QStringLiteral("Text"));
    signature_->setPlainText(account.signature);
    signature_->setTabChangesFocus(true);
    signature_->setFont(fontOfSize(13));
    // Fixed at three text lines plus 12 pixels, whatever the signature's length.
    signature_->setFixedHeight(QFontMetrics(signature_->font()).lineSpacing() * 3 + 12);
    signature_->setFrameShape(QFrame::NoFrame);
    signature_->viewport()->setAutoFillBackground(false);
    signatureCard->addRow(textAreaRow(QStringLiteral("Text"), signature_));
    column->addWidget(signatureCard);

    // Only IMAP and POP accounts get connection rows. For other kinds username_ and the other
    // connection rows stay null, and connectionDirty and runSave test for that.
    if (kind_ == AccountKind::imap || kind_ == AccountKind::pop3) {
        section(column, QStringLiteral("Connection"));
        column->addWidget(buildConnection());
    }

    section(column, QStringLiteral("Account color"));
    auto* colorCard = new GroupCard;
    auto* colorRow = new QWidget;
    auto* colorLayout = new QHBoxLayout(colorRow);
    colorLayout->setContentsMargins(12, 10, 12, 10);
    palette_ = new AccountColorPalette;
    // The Automatic swatch previews the colour derived from the account's email.
    palette_->setAutomaticColor(Olv::avatarColor(avatarIdentitySeed(QString(), account.email)));
    palette_->setChosen(color_);
    colorLayout->addWidget(palette_);
    colorCard->addRow(colorRow);
    column->addWidget(colorCard);
    column->addWidget(settings_style::tertiary(
        QStringLiteral("Used for the account marker beside messages and folders."), 11.5));
    // A pick only changes the working color_; the store is untouched until Save.
    connect(palette_, &AccountColorPalette::picked, this, [this](std::optional<qint64> argb) {
        color_ = argb;
        refreshState();
    });

    column->addSpacing(14);
    removeAccount_ = settings_style::textButton(QStringLiteral("Remove Account…"));
    removeAccount_->setStyleSheet(QStringLiteral("QPushButton { color: #D92D20; }"));
    removeAccount_->setAccessibleName(QStringLiteral("Remove Account"));
    connect(removeAccount_, &QPushButton::clicked, this, &AccountSettingsSheet::removeAccount);
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(removeAccount_);
    removeRow->addStretch(1);
    column->addLayout(removeRow);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // the sheet's surface shows through
    outer->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 10, 20, 16);
    footer->setSpacing(8);
    footer->addStretch(1);
    cancel_ = settings_style::textButton(QStringLiteral("Cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { closeSheet(); });
    save_ = new ProgressButton(QStringLiteral("Save"));
    save_->setMinimumWidth(96);
    save_->onClick([this] { save(); });
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    outer->addLayout(footer);

    // Connection rows are null for accounts without a Connection section and are skipped here.
    for (FormRow* row : {displayName_, username_, password_, incomingHost_, incomingPort_,
                         outgoingHost_, outgoingPort_}) {
        if (row) {
            connect(row->field(), &QLineEdit::textChanged, this,
                    &AccountSettingsSheet::refreshState);
        }
    }
    connect(signature_, &QPlainTextEdit::textChanged, this, &AccountSettingsSheet::refreshState);
    setAccessibleName(QStringLiteral("Account Settings"));
    // The first refresh draws the portrait and leaves Save disabled, because nothing differs from
    // the stored account yet.
    refreshState();
}

AccountSettingsSheet::~AccountSettingsSheet() = default;

// Returns a fresh copy on each call, so every comparison sees the store's current values. If the
// account has been removed, it returns a default config that carries only the id.
AccountConfig AccountSettingsSheet::stored() const {
    if (const MailStore::AccountPtr account = store_.accountById(accountId_)) {
        return *account;
    }
    AccountConfig gone;
    gone.id = accountId_;
    return gone;
}

QWidget* AccountSettingsSheet::buildIdentity() {
    const AccountConfig account = stored();
    auto* card = new GroupCard;
    auto* top = new QWidget;
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(16, 14, 16, 12);
    row->setSpacing(14);
    portrait_ = new PortraitView([this] { choosePhoto(); });
    row->addWidget(portrait_, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    const QString name = account.displayName.trimmed();
    nameLabel_ = settings_style::title(name.isEmpty() ? QStringLiteral("Unnamed account") : name,
                                       16, QFont::Bold);
    text->addWidget(nameLabel_);
    text->addWidget(settings_style::secondary(account.email, 12.5));
    text->addWidget(settings_style::tertiary(kindLabel(account.kind), 11.5));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(8);
    choosePhoto_ = settings_style::secondaryButton(QStringLiteral("Choose Photo"));
    removePhoto_ = settings_style::secondaryButton(QStringLiteral("Remove"));
    connect(choosePhoto_, &QPushButton::clicked, this, &AccountSettingsSheet::choosePhoto);
    connect(removePhoto_, &QPushButton::clicked, this, &AccountSettingsSheet::removePhoto);
    buttons->addWidget(choosePhoto_);
    buttons->addWidget(removePhoto_);
    buttons->addStretch(1);
    text->addLayout(buttons);
    row->addLayout(text, 1);
    card->addRow(top);

    // Gmail-only row. The refresh button is shown only when a non-blank OAuth token is stored,
    // because runRefreshGoogle needs that token.
    if (account.kind == AccountKind::gmail) {
        auto* google = new QWidget;
        auto* googleRow = new QHBoxLayout(google);
        googleRow->setContentsMargins(16, 6, 12, 6);
        auto* profile = settings_style::textButton(QStringLiteral("Google Profile"));
        connect(profile, &QPushButton::clicked, this, [this] {
            const UrlOpener& open = AddAccountEnvironment::current().gmail.openUrl;
            // Shows the toast both when no URL opener is configured and when the opener reports
            // failure.
            if (!open || !open(kGoogleProfile)) {
                showToast(this, QStringLiteral("Could not open Google Account settings."),
                          ToastOptions{{}, true, {}, {}});
            }
        });
        googleRow->addWidget(profile);
        googleRow->addStretch(1);
        refreshGoogle_ = new IconButton(
            IconKind::refresh, QStringLiteral("Refresh Google photo"),
            [this] { refreshGooglePhoto(); }, IconButton::Look{});
        refreshGoogle_->setVisible(account.oauthTokenJson.has_value() &&
                                   !account.oauthTokenJson->trimmed().isEmpty());
        googleRow->addWidget(refreshGoogle_);
        card->addRow(google);
    }
    auto* hint = settings_style::tertiary(
        account.kind == AccountKind::gmail
            ? QStringLiteral("Local to Wrenlow. Recipients see your Google Account photo.")
            : QStringLiteral("Local to Wrenlow. Mail recipients never see this portrait."),
        11.5);
    hint->setWordWrap(true);
    hint->setContentsMargins(16, 6, 16, 10);
    card->addRow(hint);
    return card;
}

QWidget* AccountSettingsSheet::buildConnection() {
    const AccountConfig account = stored();
    auto* card = new GroupCard;
    username_ = new FormRow(QStringLiteral("Username"), QStringLiteral("If different from email"));
    username_->setText(account.username);
    password_ = new FormRow(QStringLiteral("Password"), QString(), true);
    password_->setText(account.password);
    incomingHost_ =
        new FormRow(QStringLiteral("Incoming host"), QStringLiteral("imap.example.com"));
    incomingHost_->setText(account.incomingHost);
    incomingPort_ = new FormRow(QStringLiteral("Incoming port"), QStringLiteral("993"));
    incomingPort_->setText(QString::number(account.incomingPort));
    outgoingHost_ =
        new FormRow(QStringLiteral("Outgoing host"), QStringLiteral("smtp.example.com"));
    outgoingHost_->setText(account.outgoingHost);
    outgoingPort_ = new FormRow(QStringLiteral("Outgoing port"), QStringLiteral("465"));
    outgoingPort_->setText(QString::number(account.outgoingPort));
    for (FormRow* port : {incomingPort_, outgoingPort_}) {
        port->field()->setValidator(new QIntValidator(0, 65535, port->field()));
        port->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    }
    for (FormRow* row :
         {username_, password_, incomingHost_, incomingPort_, outgoingHost_, outgoingPort_}) {
        card->addRow(row);
    }
    return card;
}

// No username row means there is no Connection section, so nothing to compare. Username and hosts
// are compared trimmed; the password is compared exactly as typed.
bool AccountSettingsSheet::connectionDirty() const {
    if (!username_) {
        return false;
    }
    const AccountConfig account = stored();
    return username_->text().trimmed() != account.username ||
           password_->text() != account.password ||
           incomingHost_->text().trimmed() != account.incomingHost ||
           outgoingHost_->text().trimmed() != account.outgoingHost ||
           portDiffers(incomingPort_->text(), account.incomingPort) ||
           portDiffers(outgoingPort_->text(), account.outgoingPort);
}

// The signature is compared without trailing whitespace on both sides, so an added trailing
// newline alone does not enable Save. Any newly chosen picture counts as a change.
bool AccountSettingsSheet::dirty() const {
    const AccountConfig account = stored();
    return displayName_->text().trimmed() != account.displayName ||
           trimmedEnd(signature_->toPlainText()) != trimmedEnd(account.signature) ||
           connectionDirty() || color_ != account.colorValue || newPortrait_.has_value() ||
           portraitAddress_ != blankAsNone(account.avatarUrl);
}

// Save needs a change, no photo work or save in progress, and a non-empty name. For IMAP or POP
// with edited connection fields, both hosts must be non-empty and both ports must parse. A cleared
// incoming port gives no port, so Save stays off.
bool AccountSettingsSheet::canSave() const {
    if (!dirty() || photoBusy_ || saving_ || displayName_->text().trimmed().isEmpty()) {
        return false;
    }
    if ((kind_ == AccountKind::imap || kind_ == AccountKind::pop3) && connectionDirty()) {
        return !incomingHost_->text().trimmed().isEmpty() &&
               !outgoingHost_->text().trimmed().isEmpty() && portOf(incomingPort_->text()) &&
               portOf(outgoingPort_->text());
    }
    return true;
}

// A newly chosen picture takes precedence. Otherwise the avatar is drawn with the colour being
// edited, by copying color_ into the stored copy before accountColor.
void AccountSettingsSheet::refreshState() {
    const AccountConfig account = stored();
    if (newPortrait_) {
        portrait_->showPicture(*newPortrait_);
    } else {
        AccountConfig shown = account;
        shown.colorValue = color_;
        // Falls back to the stored name while the name field does not exist yet.
        portrait_->showAvatar(displayName_ ? displayName_->text() : account.displayName,
                              account.email, accountColor(shown), portraitAddress_);
    }
    const bool hasPortrait = newPortrait_.has_value() || portraitAddress_.has_value();
    removePhoto_->setVisible(hasPortrait);
    choosePhoto_->setEnabled(!photoBusy_);
    removePhoto_->setEnabled(!photoBusy_);
    if (displayName_) {
        const QString name = displayName_->text().trimmed();
        nameLabel_->setText(name.isEmpty() ? QStringLiteral("Unnamed account") : name);
    }
    if (save_) {
        // Save stays enabled during a save even though canSave is false then. Cancel is disabled
        // for the whole save.
        save_->setEnabled(canSave() || saving_);
        cancel_->setEnabled(!saving_);
    }
}

void AccountSettingsSheet::closeSheet() {
    // Closing is ignored during a save, which is why runSave clears saving_ before it calls
    // closeSheet.
    if (saving_ || !close_) {
        return;
    }
    // A local copy keeps the callable alive even if calling it destroys the sheet and its close_
    // member.
    const auto close = close_;
    close();
}

// ---- portrait -------------------------------------------------------------------------------

void AccountSettingsSheet::choosePhoto() {
    if (photoBusy_) {
        return;
    }
    platform::spawn(runChoosePhoto(this), QStringLiteral("portrait choice"));
}

QCoro::Task<> AccountSettingsSheet::runChoosePhoto(QPointer<AccountSettingsSheet> self) {
    // Set before the dialog opens, so both photo buttons disable and further photo requests are
    // ignored until the choice finishes.
    self->photoBusy_ = true;
    self->refreshState();
    std::optional<QString> path;
    try {
        QCoro::Task<std::optional<QString>> choosing = PortraitFileDialog::choose(self);
        path = co_await std::move(choosing);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: portrait dialog failed: ") +
                          errorText(std::current_exception()));
    }
    // If the sheet was destroyed while the dialog was open, there is nothing left to update.
    if (!self) {
        co_return;
    }
    std::optional<PortraitRead> read;
    if (path) {
        QCoro::Task<PortraitRead> reading = readPortrait(*path);
        read = co_await std::move(reading);
        if (!self) {
            co_return;
        }
    }
    // A cancel ends without a toast. A read with PNG data becomes the pending picture; a read
    // without it shows its error text.
    self->photoBusy_ = false;
    if (read && read->png) {
        self->newPortrait_ = read->png;
    } else if (read) {
        showToast(self, read->error, ToastOptions{{}, true, {}, {}});
    }
    self->refreshState();
}

void AccountSettingsSheet::removePhoto() {
    if (photoBusy_) {
        return;
    }
    // Clears both the pending picture and the stored address. The stored portrait file itself is
    // removed only when the sheet is saved.
    newPortrait_.reset();
    portraitAddress_.reset();
    refreshState();
}

void AccountSettingsSheet::refreshGooglePhoto() {
    if (photoBusy_) {
        return;
    }
    platform::spawn(runRefreshGoogle(this), QStringLiteral("Google photo refresh"));
}

QCoro::Task<> AccountSettingsSheet::runRefreshGoogle(QPointer<AccountSettingsSheet> self) {
    QPointer<MailStore> store = &self->store_;
    const std::optional<QString> token = self->stored().oauthTokenJson;
    // Without a token, nothing is marked busy and nothing is shown.
    if (!token) {
        co_return;
    }
    self->photoBusy_ = true;
    self->refreshState();
    if (self->refreshGoogle_) {
        self->refreshGoogle_->setBusy(true);
    }
    std::optional<QString> picture;
    bool failed = false;
    try {
        QCoro::Task<std::pair<QString, QString>> reading = store->accountStore().gmailClient();
        const auto [clientId, clientSecret] = co_await std::move(reading);
        // If the sheet is gone, the coroutine returns without touching it or the store again.
        if (!self) {
            co_return;
        }
        // An empty client id is thrown as an error, so it ends in the same failure toast as a
        // network error.
        if (clientId.isEmpty()) {
            throw Error(QStringLiteral("no Google client is configured"));
        }
        const GmailAuth auth(clientId, clientSecret, AddAccountEnvironment::current().gmail);
        QCoro::Task<std::optional<QString>> fetching = auth.fetchProfilePicture(*token);
        picture = co_await std::move(fetching);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: Google photo refresh failed: ") +
                          errorText(std::current_exception()));
        failed = true;
    }
    if (!self) {
        co_return;
    }
    self->photoBusy_ = false;
    if (self->refreshGoogle_) {
        self->refreshGoogle_->setBusy(false);
    }
    // Three outcomes: a failure toast, a toast for no photo returned, or the new address replacing
    // both the pending address and any pending picture.
    if (failed) {
        showToast(self,
                  QStringLiteral("Could not refresh the Google photo. The sign-in token may need "
                                 "renewal."),
                  ToastOptions{{}, true, {}, {}});
    } else if (!picture) {
        showToast(self,
                  QStringLiteral("Google did not return a profile photo. Sign in again if it "
                                 "changed recently."),
                  ToastOptions{{}, true, {}, {}});
    } else {
        // Kept only in the sheet; the new address is stored when the user saves.
        self->portraitAddress_ = *picture;
        self->newPortrait_.reset();
        showToast(self, QStringLiteral("Google profile photo refreshed"));
    }
    self->refreshState();
}

// ---- save and remove ------------------------------------------------------------------------

void AccountSettingsSheet::save() {
    // Checked again here because save can be triggered by more than the button state.
    if (!canSave()) {
        return;
    }
    // Set before spawning so that canSave turns false, and closing and Cancel stay blocked until
    // runSave finishes.
    saving_ = true;
    save_->setBusy(true);
    refreshState();
    platform::spawn(runSave(this), QStringLiteral("account settings save"));
}

QCoro::Task<> AccountSettingsSheet::runSave(QPointer<AccountSettingsSheet> self) {
    QPointer<MailStore> store = &self->store_;
    // Captured before any await, so the "Account saved" toast can appear on the host window after
    // the sheet has closed.
    QPointer<QWidget> window = overlayHost(self);
    const QString id = self->accountId_;
    bool saved = false;
    try {
        // The sheet's values are written into the store's account object, and updateAccount then
        // persists them.
        const MailStore::AccountPtr account = store->accountById(id);
        if (!account) {
            throw Error(QStringLiteral("the account is gone"));
        }
        // With a new picture, its file is stored and the address returned by the store replaces
        // newAddress. Otherwise, if the address changed away from a stored one, that stored file
        // is removed.
        const std::optional<QString> oldAddress = blankAsNone(account->avatarUrl);
        std::optional<QString> newAddress = self->portraitAddress_;
        if (self->newPortrait_) {
            QCoro::Task<QString> storing =
                store->accountStore().saveAccountAvatar(id, *self->newPortrait_);
            newAddress = co_await std::move(storing);
            if (!self || !store) {
                co_return;
            }
        } else if (newAddress != oldAddress && oldAddress) {
            // The stored portrait file is no longer the account's portrait.
            QCoro::Task<> removing = store->accountStore().removeAccountAvatar(id, QString());
            co_await std::move(removing);
            if (!self || !store) {
                co_return;
            }
        }
        // Both the old and the new address are invalidated, so cached artwork for either is loaded
        // again.
        if (oldAddress) {
            AvatarArtworkCache::shared().invalidate(*oldAddress);
        }
        if (newAddress) {
            AvatarArtworkCache::shared().invalidate(*newAddress);
        }
        // Computed before the fields are overwritten; once they are overwritten, the comparison
        // would always find no change.
        const bool connectionChanged = self->connectionDirty();
        account->displayName = self->displayName_->text().trimmed();
        account->signature = trimmedEnd(self->signature_->toPlainText());
        if (self->username_) {
            account->username = self->username_->text().trimmed();
            account->password = self->password_->text();
            account->incomingHost = self->incomingHost_->text().trimmed();
            account->outgoingHost = self->outgoingHost_->text().trimmed();
            // An unparsable port keeps its stored value, though canSave already refuses to save
            // one when the connection was edited.
            account->incomingPort =
                portOf(self->incomingPort_->text()).value_or(account->incomingPort);
            account->outgoingPort =
                portOf(self->outgoingPort_->text()).value_or(account->outgoingPort);
        }
        account->colorValue = self->color_;
        account->avatarUrl = newAddress;
        QCoro::Task<> updating = store->updateAccount();
        co_await std::move(updating);
        // Only the store is checked: the account is already saved, and a reconnect does not need
        // the sheet.
        if (!store) {
            co_return;
        }
        // A settings window never connects: the main window reconnects when it reads the
        // changed account.
        if (connectionChanged && account->kind != AccountKind::demo &&
            !store->configurationOnly()) {
            platform::spawn(store->retryConnect(id), QStringLiteral("reconnect"));
        }
        saved = true;
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: account settings save failed: ") +
                          errorText(std::current_exception()));
    }
    if (!self) {
        co_return;
    }
    // Cleared before closeSheet, which refuses to close while saving_ is set.
    self->saving_ = false;
    self->save_->setBusy(false);
    if (!saved) {
        showToast(self, QStringLiteral("Could not save account settings"),
                  ToastOptions{{}, true, {}, {}});
        self->refreshState();
        co_return;
    }
    // The picture is now stored, so it must no longer count as a pending change.
    self->newPortrait_.reset();
    self->closeSheet();
    // Shown on the host window because the sheet has just closed.
    if (window) {
        showToast(window, QStringLiteral("Account saved"));
    }
}

QString AccountSettingsSheet::removalMessage(const QString& address) {
    return QStringLiteral("Wrenlow will remove ") + address +
           QStringLiteral(" and its local cache from this computer. Nothing is deleted from the "
                          "mail server.");
}

void AccountSettingsSheet::removeAccount() {
    // Removal is not offered while a save is running.
    if (saving_) {
        return;
    }
    platform::spawn(runRemove(this), QStringLiteral("account removal"));
}

QCoro::Task<> AccountSettingsSheet::runRemove(QPointer<AccountSettingsSheet> self) {
    QPointer<MailStore> store = &self->store_;
    const QString id = self->accountId_;
    // The email is read before the await, while self is known to be alive.
    QCoro::Task<bool> asking = showFamilyConfirmation(self, QStringLiteral("Remove Account"),
                                                      removalMessage(self->stored().email),
                                                      QStringLiteral("Remove Account?"));
    const bool confirmed = co_await std::move(asking);
    // A declined dialog or a destroyed store ends here.
    if (!confirmed || !store) {
        co_return;
    }
    // The sheet closes first. The removal then runs with the copied id even if the sheet is
    // already gone.
    if (self) {
        self->closeSheet();
    }
    QCoro::Task<> removing = store->removeAccount(id);
    co_await std::move(removing);
}

} // namespace wrenlow::app
