/*
 * Drives the add-account sheet: two headers above a stack of four pages (picker, Google form,
 * Microsoft form, manual form), where the page shown is int(mode). Each request checks busy_,
 * validates its input, marks the sheet busy and spawns a coroutine. Google and Microsoft sign-ins
 * and the manual form all end in testAndAdd, which tries the servers and on success calls add. add
 * stores the account and closes the sheet. A failed test keeps the account in pending_ and shows
 * Save Anyway, which calls add without the check. The coroutines check their QPointers to the
 * sheet and store after waits, and stop once the sheet is gone.
 */
#include "app/ui/add_account/add_account_sheet.h"

#include "app/services/oauth/gmail_auth.h"
#include "app/services/oauth/microsoft_auth.h"
#include "app/state/mail_store.h"
#include "app/ui/add_account/add_account_environment.h"
#include "app/ui/add_account/connection_test.h"
#include "app/ui/add_account/form_footer.h"
#include "app/ui/add_account/google_form.h"
#include "app/ui/add_account/manual_form.h"
#include "app/ui/add_account/microsoft_form.h"
#include "app/ui/add_account/provider_picker.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/widgets/icon_button.h"
#include "app/ui/widgets/sheet_header.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

const QString kChecking = QStringLiteral("Checking connection…");

// Pick has no title in the switch; it falls through to the "Add Account" return after it.
QString titleOf(AddAccountSheet::Mode mode) {
    switch (mode) {
    case AddAccountSheet::Mode::pick:
        break;
    case AddAccountSheet::Mode::gmail:
        return QStringLiteral("Sign in with Google");
    case AddAccountSheet::Mode::microsoft:
        return QStringLiteral("Sign in with Microsoft");
    case AddAccountSheet::Mode::manual:
        return QStringLiteral("Manual Setup");
    }
    return QStringLiteral("Add Account");
}

// A form in a scrolling page with the sheet's side margins.
QScrollArea* scrolling(QWidget* content) {
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 0, 24, 24);
    column->addWidget(content);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable so the form follows the viewport width; with the horizontal bar off, wide content
    // is narrowed, not scrolled.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // the sheet's surface shows through
    return scroll;
}

bool existsWithAddress(const MailStore& store, const QString& address,
                       std::optional<AccountKind> kind) {
    const QString wanted = address.toLower();
    for (const MailStore::AccountPtr& account : store.accountRecords()) {
        if ((!kind || account->kind == *kind) && account->email.toLower() == wanted) {
            return true;
        }
    }
    return false;
}

// OAuth accounts get fixed implicit-TLS ports (993 incoming, 465 outgoing) and carry the sign-in
// token as JSON instead of a password; no host is set here.
AccountConfig oauthAccount(AccountKind kind, const QString& name, const QString& address,
                           const QString& tokenJson) {
    AccountConfig account;
    account.id = MailStore::newId();
    account.displayName = name.trimmed();
    account.email = address;
    account.kind = kind;
    account.incomingPort = 993;
    account.incomingSecurity = Security::ssl;
    account.outgoingPort = 465;
    account.outgoingSecurity = Security::ssl;
    account.oauthTokenJson = tokenJson;
    account.notificationsEnabled = true;
    return account;
}

// Uses the fallback when the trimmed text is not an integer: "" or "abc" gives the fallback, while
// " 587 " gives 587.
int portOr(const QString& text, int fallback) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : fallback;
}

} // namespace

AddAccountSheet::AddAccountSheet(MailStore& store, std::function<void()> close, QWidget* parent)
    : QWidget(parent), store_(store), close_(std::move(close)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // close_ is copied before the call, so the call does not run from a member that closing may
    // destroy.
    const auto closeAction = [this] {
        if (close_) {
            const auto close = close_;
            close();
        }
    };
    // The picker's header has no back action. The other header is retitled for each mode and goes
    // back to the picker.
    pickHeader_ = new SheetHeader(titleOf(Mode::pick), {}, closeAction);
    header_ = new SheetHeader(
        titleOf(Mode::manual), [this] { goBack(); }, closeAction);
    column->addWidget(pickHeader_);
    column->addWidget(header_);

    stack_ = new QStackedWidget;
    picker_ = new ProviderPicker;
    google_ = new GoogleForm;
    microsoft_ = new MicrosoftForm;
    manual_ = new ManualForm;
    // Pages are added in the order that int(mode) indexes in showMode; changing this order or the
    // Mode order shows the wrong page.
    stack_->addWidget(scrolling(picker_));
    stack_->addWidget(scrolling(google_));
    stack_->addWidget(scrolling(microsoft_));
    stack_->addWidget(scrolling(manual_));
    column->addWidget(stack_, 1);

    // Any value other than "gmail" or "microsoft" opens the manual form.
    connect(picker_, &ProviderPicker::picked, this, [this](const QString& mode) {
        showMode(mode == QLatin1String("gmail")       ? Mode::gmail
                 : mode == QLatin1String("microsoft") ? Mode::microsoft
                                                      : Mode::manual);
    });
    connect(google_, &GoogleForm::continueRequested, this, &AddAccountSheet::signInGmail);
    connect(microsoft_, &MicrosoftForm::continueRequested, this, &AddAccountSheet::signInMicrosoft);
    connect(manual_, &ManualForm::connectRequested, this, &AddAccountSheet::saveManual);
    connect(manual_, &ManualForm::edited, this, [this] {
        // The failed try was of other settings.
        pending_.reset();
        manual_->footer()->setSaveAnywayVisible(false);
    });
    // All three footers share saveAnyway, which decides from mode_ what to save.
    for (FormFooter* footer : {google_->footer(), microsoft_->footer(), manual_->footer()}) {
        connect(footer->saveAnywayButton(), &QPushButton::clicked, this,
                &AddAccountSheet::saveAnyway);
    }
    setAccessibleName(QStringLiteral("Add Account"));
    showMode(Mode::pick);
    // Reads the stored Google client in the background; the sheet can be used while it loads.
    platform::spawn(loadClient(this), QStringLiteral("Google client read"));
}

AddAccountSheet::~AddAccountSheet() = default;

SheetHeader* AddAccountSheet::header() const {
    return mode_ == Mode::pick ? pickHeader_ : header_;
}

FormFooter* AddAccountSheet::footer() const {
    switch (mode_) {
    case Mode::pick:
        break;
    case Mode::gmail:
        return google_->footer();
    case Mode::microsoft:
        return microsoft_->footer();
    case Mode::manual:
        return manual_->footer();
    }
    return nullptr;
}

// The store is reached through the sheet before the wait; if the sheet has closed by the time the
// read finishes, the result is dropped.
QCoro::Task<> AddAccountSheet::loadClient(QPointer<AddAccountSheet> self) {
    QPointer<MailStore> store = &self->store_;
    QCoro::Task<std::pair<QString, QString>> reading = store->accountStore().gmailClient();
    const auto [clientId, clientSecret] = co_await std::move(reading);
    if (!self) {
        co_return;
    }
    self->google_->setClient(clientId, clientSecret);
    self->clientLoaded_ = true;
}

// Each mode change drops a pending failed account, clears the error and hides every Save Anyway
// button, so nothing carries over from one form to another.
void AddAccountSheet::showMode(Mode mode) {
    mode_ = mode;
    pending_.reset();
    setError(QString());
    header_->setTitle(titleOf(mode));
    pickHeader_->setVisible(mode == Mode::pick);
    header_->setVisible(mode != Mode::pick);
    stack_->setCurrentIndex(int(mode));
    for (FormFooter* footer : {google_->footer(), microsoft_->footer(), manual_->footer()}) {
        footer->setSaveAnywayVisible(false);
    }
}

void AddAccountSheet::goBack() {
    // Ignored while busy and when already on the picker.
    if (busy_ || mode_ == Mode::pick) {
        return;
    }
    showMode(Mode::pick);
}

// All three footers get the same text; only the current page's footer is visible.
void AddAccountSheet::setError(const QString& error) {
    error_ = error;
    for (FormFooter* footer : {google_->footer(), microsoft_->footer(), manual_->footer()}) {
        footer->setError(error);
    }
}

// Only the current form's footer shows the busy state; the picker has no footer, so nothing
// changes there.
void AddAccountSheet::setBusy(bool busy, const QString& busyLabel) {
    busy_ = busy;
    if (FormFooter* current = footer()) {
        current->setBusy(busy, busyLabel);
    }
    // While something runs there is no going back: the button stays, faded and inert.
    if (IconButton* back = header_->backButton()) {
        back->setAction(busy ? std::function<void()>() : [this] { goBack(); });
    }
}

// Emits before closing, so listeners get the id while the sheet still exists; close_ is copied for
// the same reason as in the constructor.
void AddAccountSheet::finish(const QString& accountId) {
    Q_EMIT accountAdded(accountId);
    if (close_) {
        const auto close = close_;
        close();
    }
}

// ---- Google -------------------------------------------------------------------------------

void AddAccountSheet::signInGmail() {
    if (busy_) {
        return;
    }
    const QString clientId = google_->clientId().trimmed();
    // Without a client id the sign-in does not start; the Advanced section opens, since that is
    // where the id is entered.
    if (clientId.isEmpty()) {
        setError(QStringLiteral("No OAuth client configured — add one under Advanced (see "
                                "README)."));
        google_->openAdvanced();
        return;
    }
    setError(QString());
    pending_.reset();
    google_->footer()->setSaveAnywayVisible(false);
    setBusy(true, QStringLiteral("Waiting for Google…"));
    // The form values are copied now, so edits made during the sign-in do not change it.
    platform::spawn(runGmail(this, clientId, google_->clientSecret().trimmed(), google_->email(),
                             google_->name()),
                    QStringLiteral("Google sign-in"));
}

// Saves the client first, so it is stored even if the sign-in then fails, and only then runs the
// Google sign-in.
QCoro::Task<> AddAccountSheet::runGmail(QPointer<AddAccountSheet> self, QString clientId,
                                        QString clientSecret, QString typedEmail, QString name) {
    QPointer<MailStore> store = &self->store_;
    std::optional<QString> failure;
    std::optional<AccountConfig> account;
    try {
        QCoro::Task<> saving = store->accountStore().setGmailClient(clientId, clientSecret);
        co_await std::move(saving);
        // After each wait the coroutine stops without showing anything if the sheet or the store
        // has gone.
        if (!self || !store) {
            co_return;
        }
        const GmailAuth auth(clientId, clientSecret, AddAccountEnvironment::current().gmail);
        QCoro::Task<GoogleSignInResult> signingIn = auth.signIn();
        const GoogleSignInResult result = co_await std::move(signingIn);
        if (!self || !store) {
            co_return;
        }
        QString address = result.email.value_or(QString()).trimmed();
        if (address.isEmpty() && typedEmail.trimmed().contains(QLatin1Char('@'))) {
            address = typedEmail.trimmed();
        }
        if (address.isEmpty()) {
            failure = QStringLiteral("Google didn't report the account address — enter it under "
                                     "Advanced and sign in again.");
        } else if (existsWithAddress(*store, address, AccountKind::gmail)) {
            // Only a Gmail account with the same address blocks this one; accounts of other kinds
            // with that address do not.
            failure = address + QStringLiteral(" is already added.");
        } else {
            account = oauthAccount(AccountKind::gmail, name, address, result.token.toJsonText());
            // A non-blank picture URL becomes the account's avatar.
            if (result.picture && !result.picture->trimmed().isEmpty()) {
                account->avatarUrl = result.picture->trimmed();
            }
        }
    } catch (...) {
        // Any exception, including one from saving the client, becomes the error text shown in the
        // footer.
        failure = errorText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setBusy(false);
        self->setError(*failure);
        // The missing-address case is recognised by its message prefix, and opens Advanced, where
        // an address can be typed.
        if (failure->startsWith(QLatin1String("Google didn't report"))) {
            self->google_->openAdvanced();
        }
        co_return;
    }
    // On success busy stays on, and testAndAdd takes over the sheet's state from here.
    QCoro::Task<> adding = testAndAdd(self, *account);
    co_await std::move(adding);
}

// ---- Microsoft ----------------------------------------------------------------------------

void AddAccountSheet::signInMicrosoft() {
    if (busy_) {
        return;
    }
    const QString clientId = microsoft_->clientId().trimmed();
    if (clientId.isEmpty()) {
        // Unlike Google, no Advanced section is opened here.
        setError(QStringLiteral("Add your Microsoft Application (client) ID."));
        return;
    }
    setError(QString());
    pending_.reset();
    microsoft_->footer()->setSaveAnywayVisible(false);
    setBusy(true, QStringLiteral("Waiting for Microsoft…"));
    platform::spawn(runMicrosoft(this, clientId, microsoft_->name()),
                    QStringLiteral("Microsoft sign-in"));
}

QCoro::Task<> AddAccountSheet::runMicrosoft(QPointer<AddAccountSheet> self, QString clientId,
                                            QString name) {
    QPointer<MailStore> store = &self->store_;
    std::optional<QString> failure;
    std::optional<AccountConfig> account;
    try {
        const MicrosoftAuth auth(clientId, AddAccountEnvironment::current().microsoft);
        QCoro::Task<MicrosoftSignInResult> signingIn = auth.signIn();
        const MicrosoftSignInResult result = co_await std::move(signingIn);
        if (!self || !store) {
            co_return;
        }
        const QString address = result.email.value_or(QString()).trimmed();
        // A reported address without '@' counts as missing.
        if (!address.contains(QLatin1Char('@'))) {
            failure = QStringLiteral("Microsoft did not return an account address.");
        } else if (existsWithAddress(*store, address, std::nullopt)) {
            // For Microsoft, an account of any kind with the same address counts as already added.
            failure = address + QStringLiteral(" is already added.");
        } else {
            account =
                oauthAccount(AccountKind::microsoft, name, address, result.token.toJsonText());
            // The client id is kept on the account itself, while the Google client is saved in the
            // account store.
            account->oauthClientId = clientId;
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        self->setBusy(false);
        self->setError(*failure);
        co_return;
    }
    QCoro::Task<> adding = testAndAdd(self, *account);
    co_await std::move(adding);
}

// ---- manual -------------------------------------------------------------------------------

std::optional<AccountConfig> AddAccountSheet::manualAccount(QString* error) const {
    // Email and hosts are trimmed; the password is read as typed.
    const QString email = manual_->email()->text().trimmed();
    const QString incomingHost = manual_->incomingHost()->text().trimmed();
    const QString outgoingHost = manual_->outgoingHost()->text().trimmed();
    const QString password = manual_->password()->text();
    // For example, an email without '@', an empty host or an empty password fails this check,
    // while the name, username and ports may be left blank.
    if (!email.contains(QLatin1Char('@')) || incomingHost.isEmpty() || outgoingHost.isEmpty() ||
        password.isEmpty()) {
        *error = QStringLiteral("Email, password, and both server hosts are required.");
        return std::nullopt;
    }
    const bool pop3 = manual_->pop3();
    AccountConfig account;
    account.id = MailStore::newId();
    account.displayName = manual_->name()->text().trimmed();
    account.email = email;
    account.kind = pop3 ? AccountKind::pop3 : AccountKind::imap;
    account.incomingHost = incomingHost;
    // Blank or non-numeric ports fall back to 995 for POP3, 993 for IMAP and 465 for outgoing.
    account.incomingPort = portOr(manual_->incomingPort()->text(), pop3 ? 995 : 993);
    account.incomingSecurity = manual_->incomingSecurity();
    account.outgoingHost = outgoingHost;
    account.outgoingPort = portOr(manual_->outgoingPort()->text(), 465);
    account.outgoingSecurity = manual_->outgoingSecurity();
    account.username = manual_->username()->text().trimmed();
    account.password = password; // as typed: spaces may belong to it
    account.notificationsEnabled = true;
    return account;
}

void AddAccountSheet::saveManual() {
    if (busy_) {
        return;
    }
    QString error;
    // Rebuilt from the fields on each click, with a new id each time.
    const std::optional<AccountConfig> account = manualAccount(&error);
    if (!account) {
        setError(error);
        return;
    }
    setError(QString());
    // Clears an earlier pending account, since these settings are tried afresh.
    pending_.reset();
    manual_->footer()->setSaveAnywayVisible(false);
    setBusy(true, QStringLiteral("Connecting…"));
    platform::spawn(runManual(this, *account), QStringLiteral("manual account"));
}

QCoro::Task<> AddAccountSheet::runManual(QPointer<AddAccountSheet> self, AccountConfig account) {
    // Manual setup has no sign-in step, so it goes straight to the connection test.
    QCoro::Task<> adding = testAndAdd(self, std::move(account));
    co_await std::move(adding);
}

// ---- trying and adding ----------------------------------------------------------------------

QCoro::Task<> AddAccountSheet::testAndAdd(QPointer<AddAccountSheet> self, AccountConfig account) {
    QPointer<MailStore> store = &self->store_;
    // The label is set again because the sign-ins arrive still showing their waiting-for-provider
    // label.
    self->setBusy(true, self->mode_ == Mode::manual ? QStringLiteral("Connecting…") : kChecking);
    ConnectionTestOptions options = AddAccountEnvironment::current().connectionTest;
    // The store's extra CA certificates are added to a copy of the options, so the environment's
    // own list stays unchanged.
    options.extraCaCertificates += store->options().extraCaCertificates;
    QCoro::Task<std::optional<QString>> testing = testAccountConnection(account, options);
    const std::optional<QString> failure = co_await std::move(testing);
    if (!self || !store) {
        co_return;
    }
    // A failed test keeps the account, so Save Anyway can add it without the check.
    if (failure) {
        self->pending_ = account;
        self->setBusy(false);
        self->setError(*failure);
        if (FormFooter* footer = self->footer()) {
            footer->setSaveAnywayVisible(true);
        }
        co_return;
    }
    // checked is true, so add may still remove a manual account that the store cannot connect.
    QCoro::Task<> adding = add(self, std::move(account), true);
    co_await std::move(adding);
}

void AddAccountSheet::saveAnyway() {
    if (busy_) {
        return;
    }
    // For manual setup the fields are read again, so edits made after the failure are saved. The
    // other forms use pending_, and without a pending account nothing happens.
    std::optional<AccountConfig> account = pending_;
    if (mode_ == Mode::manual) {
        QString error;
        account = manualAccount(&error);
        if (!account) {
            setError(error);
            return;
        }
    }
    if (!account) {
        return;
    }
    setError(QString());
    setBusy(true, QStringLiteral("Saving…"));
    // checked is false, so the account stays even if the store reports a connection error for it.
    platform::spawn(add(this, *account, false), QStringLiteral("account save"));
}

QCoro::Task<> AddAccountSheet::add(QPointer<AddAccountSheet> self, AccountConfig account,
                                   bool checked) {
    QPointer<MailStore> store = &self->store_;
    const QString id = account.id;
    // Only IMAP and POP3 accounts count as manual for the removal below.
    const bool manual = account.kind == AccountKind::imap || account.kind == AccountKind::pop3;
    // The add error is kept, not rethrown, because success is judged afterwards by whether the
    // store holds the id.
    std::exception_ptr addError;
    try {
        QCoro::Task<> adding = store->addAccount(account);
        co_await std::move(adding);
    } catch (...) {
        addError = std::current_exception();
    }
    if (!self || !store) {
        co_return; // what reached the store completes there
    }
    // An id missing from the store means failure, reported with the caught error's text when there
    // was one.
    if (!store->accountById(id)) {
        self->setBusy(false);
        self->setError(addError ? errorText(addError)
                                : QStringLiteral("The account could not be added."));
        co_return;
    }
    // A manual account the store could not connect after all goes again, and the sheet keeps
    // its fields; one saved on purpose without a working connection stays.
    const QString connectionError = store->connectionErrors().value(id);
    // In configuration-only mode this removal is skipped, so there a connection error never undoes
    // an add.
    if (checked && manual && !store->configurationOnly() && !connectionError.isEmpty()) {
        QCoro::Task<> removing = store->removeAccount(id);
        co_await std::move(removing);
        if (!self) {
            co_return;
        }
        // The same account, with the same id, becomes pending again for Save Anyway.
        self->pending_ = account;
        self->setBusy(false);
        self->setError(connectionError);
        if (FormFooter* footer = self->footer()) {
            footer->setSaveAnywayVisible(true);
        }
        co_return;
    }
    // busy_ is cleared directly, not through setBusy, so the footer keeps its busy look while the
    // sheet closes.
    self->busy_ = false;
    self->finish(id);
}

} // namespace wrenlow::app
