#pragma once

#include "app/models/account/account_config.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;

namespace wrenlow::app {

class FormFooter;
class GoogleForm;
class MailStore;
class ManualForm;
class MicrosoftForm;
class ProviderPicker;
class SheetHeader;

// Adds an account: pick a kind, then sign in with Google or Microsoft in the browser, or set
// up an IMAP or POP3 account by hand. Before anything is saved the new account's servers are
// tried with its own settings; a refusal shows the server's words in the banner and nothing
// is saved, unless the user then chooses "Save Anyway".
class AddAccountSheet : public QWidget {
    Q_OBJECT

public:
    enum class Mode { pick, gmail, microsoft, manual };

    AddAccountSheet(MailStore& store, std::function<void()> close, QWidget* parent = nullptr);
    ~AddAccountSheet() override;

    Mode mode() const { return mode_; }
    void showMode(Mode mode);
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    // Completes once the Google client configuration has been read (tests).
    bool clientLoaded() const { return clientLoaded_; }

    // The header shown now: without a back button in the picker, with one in the forms.
    SheetHeader* header() const;
    ProviderPicker* picker() const { return picker_; }
    GoogleForm* googleForm() const { return google_; }
    MicrosoftForm* microsoftForm() const { return microsoft_; }
    ManualForm* manualForm() const { return manual_; }
    // The footer of the current form (null in the picker).
    FormFooter* footer() const;

public Q_SLOTS:
    void signInGmail();
    void signInMicrosoft();
    void saveManual();
    void saveAnyway();

Q_SIGNALS:
    // An account was added and the sheet is closing.
    void accountAdded(const QString& accountId);

private:
    void setError(const QString& error);
    void setBusy(bool busy, const QString& busyLabel = QString());
    void goBack();
    std::optional<AccountConfig> manualAccount(QString* error) const;
    void finish(const QString& accountId);

    static QCoro::Task<> loadClient(QPointer<AddAccountSheet> self);
    static QCoro::Task<> runGmail(QPointer<AddAccountSheet> self, QString clientId,
                                  QString clientSecret, QString typedEmail, QString name);
    static QCoro::Task<> runMicrosoft(QPointer<AddAccountSheet> self, QString clientId,
                                      QString name);
    static QCoro::Task<> runManual(QPointer<AddAccountSheet> self, AccountConfig account);
    // Tries the servers, then adds the account; on a failed try the banner shows why and the
    // account waits for "Save Anyway".
    static QCoro::Task<> testAndAdd(QPointer<AddAccountSheet> self, AccountConfig account);
    static QCoro::Task<> add(QPointer<AddAccountSheet> self, AccountConfig account, bool checked);

    MailStore& store_;
    std::function<void()> close_;
    Mode mode_ = Mode::pick;
    bool busy_ = false;
    bool clientLoaded_ = false;
    QString error_;
    // A signed-in or typed account whose connection test failed, waiting for "Save Anyway".
    std::optional<AccountConfig> pending_;

    SheetHeader* pickHeader_;
    SheetHeader* header_;
    QStackedWidget* stack_;
    ProviderPicker* picker_;
    GoogleForm* google_;
    MicrosoftForm* microsoft_;
    ManualForm* manual_;
};

} // namespace wrenlow::app
