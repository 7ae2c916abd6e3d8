#pragma once

#include "app/services/account_bundle/account_bundle_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace wrenlow::app {

class ProgressButton;
class ErrorBanner;
class MailStore;
class SheetHeader;

enum class AccountTransferMode { exportBundle, importBundle };

// Writes every account into one password-protected bundle file (export), or reads such a file
// back (import: unlock, then a summary, then the merge). Nothing of it is stored: the password
// lives only in its field and the running call, and the fields are cleared once a save or an
// unlock succeeded. Every action is ignored while one runs; after each wait nothing changes
// when the sheet has been closed meanwhile.
class AccountTransferSheet : public QWidget {
    Q_OBJECT

public:
    AccountTransferSheet(MailStore& store, AccountTransferMode mode,
                         std::optional<QByteArray> importBytes, std::optional<QString> initialError,
                         std::function<void()> close, QWidget* parent = nullptr);
    ~AccountTransferSheet() override;

    AccountTransferMode mode() const { return mode_; }
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    bool unlocked() const { return unlocked_.has_value(); }
    const std::optional<AccountBundleData>& unlockedBundle() const { return unlocked_; }
    QString successTitle() const { return successTitle_; }
    QString successMessage() const { return successMessage_; }

    QLineEdit* passwordField() const;
    QLineEdit* confirmField() const { return confirm_; }
    // The button of the current step ("Save Encrypted Bundle", "Unlock Bundle", "Import …",
    // "Done").
    ProgressButton* actionButton() const;
    // The summary values: accounts, spaces, created date.
    QStringList summary() const;

    // The suggested name of a bundle exported on `date`.
    static QString suggestedFileName(const QDate& date);
    // The success message of an export of n accounts and m spaces.
    static QString exportedMessage(int accounts, int spaces);
    // The success message of an import.
    static QString importedMessage(int added, int updated);
    // "2026-3-05"-style local date of the bundle's creation (year unpadded).
    static QString createdText(const QDateTime& createdAt);

public Q_SLOTS:
    void startExport();
    void startUnlock();
    void startImport();

private:
    QWidget* buildExportBody();
    QWidget* buildLockedBody();
    QWidget* buildUnlockedBody();
    QWidget* buildSuccessPanel();
    void setError(const QString& error);
    void setBusy(bool busy);
    void showStep();

    static QCoro::Task<> runExport(QPointer<AccountTransferSheet> self, QString password);
    static QCoro::Task<> runUnlock(QPointer<AccountTransferSheet> self, QString password);
    static QCoro::Task<> runImport(QPointer<AccountTransferSheet> self);

    MailStore& store_;
    AccountTransferMode mode_;
    std::optional<QByteArray> importBytes_;
    std::function<void()> close_;
    bool busy_ = false;
    QString error_;
    std::optional<AccountBundleData> unlocked_;
    QString successTitle_;
    QString successMessage_;

    SheetHeader* header_;
    QWidget* exportBody_ = nullptr;
    QWidget* lockedBody_ = nullptr;
    QWidget* unlockedBody_ = nullptr;
    QWidget* successPanel_;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QLineEdit* bundlePassword_ = nullptr;
    ProgressButton* save_ = nullptr;
    ProgressButton* unlock_ = nullptr;
    ProgressButton* import_ = nullptr;
    ProgressButton* done_;
    QList<ErrorBanner*> banners_;
    QLabel* accountsValue_ = nullptr;
    QLabel* spacesValue_ = nullptr;
    QLabel* createdValue_ = nullptr;
    QLabel* successTitleLabel_;
    QLabel* successMessageLabel_;
};

} // namespace wrenlow::app
