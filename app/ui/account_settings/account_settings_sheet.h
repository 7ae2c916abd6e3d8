/*
 * Declares the per-account settings sheet, a widget that works against a MailStore held by
 * reference. It is built from an identity section and a connection section. `stored()` returns an
 * AccountConfig, and `dirty()`, `connectionDirty()` and `canSave()` report the sheet's state
 * through the public interface. The longer actions are choosing or refreshing a portrait, saving
 * and removing. Each runs as a static coroutine that takes a QPointer to the sheet instead of
 * `this`, so it can see whether the sheet was destroyed while it waited. `photoBusy()` and
 * `saving()` report those actions while they are in progress.
 */
#pragma once

#include "app/models/account/account_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace wrenlow::app {

class AccountColorPalette;
class ProgressButton;
class FormRow;
class IconButton;
class MailStore;
class PortraitView;

// Edits one account: its portrait, sending name, signature, connection (IMAP and POP3) and
// colour, and removes it. "Save" is offered only when something differs from the stored
// account and what would be saved can work.
class AccountSettingsSheet : public QWidget {
    Q_OBJECT

public:
    // `store` is kept as a reference, so the MailStore must outlive the sheet. `close` is kept in
    // close_ for dismissing the sheet.
    AccountSettingsSheet(MailStore& store, QString accountId, std::function<void()> close,
                         QWidget* parent = nullptr);
    ~AccountSettingsSheet() override;

    const QString& accountId() const { return accountId_; }
    bool dirty() const;
    bool connectionDirty() const;
    bool canSave() const;
    bool photoBusy() const { return photoBusy_; }
    bool saving() const { return saving_; }
    // The portrait as it would be saved.
    std::optional<QString> portraitAddress() const { return portraitAddress_; }
    // Returned by const reference, so callers see the sheet's own copy of the chosen picture
    // bytes, if any.
    const std::optional<QByteArray>& newPortrait() const { return newPortrait_; }

    FormRow* displayName() const { return displayName_; }
    QPlainTextEdit* signature() const { return signature_; }
    FormRow* username() const { return username_; }
    FormRow* password() const { return password_; }
    FormRow* incomingHost() const { return incomingHost_; }
    FormRow* incomingPort() const { return incomingPort_; }
    FormRow* outgoingHost() const { return outgoingHost_; }
    FormRow* outgoingPort() const { return outgoingPort_; }
    AccountColorPalette* colorPalette() const { return palette_; }
    QPushButton* choosePhotoButton() const { return choosePhoto_; }
    QPushButton* removePhotoButton() const { return removePhoto_; }
    IconButton* refreshGoogleButton() const { return refreshGoogle_; }
    QPushButton* cancelButton() const { return cancel_; }
    ProgressButton* saveButton() const { return save_; }
    QPushButton* removeAccountButton() const { return removeAccount_; }

    // The confirmation's message for removing the account.
    static QString removalMessage(const QString& address);

public Q_SLOTS:
    void choosePhoto();
    void removePhoto();
    void refreshGooglePhoto();
    void save();
    void removeAccount();

private:
    QWidget* buildIdentity();
    QWidget* buildConnection();
    void refreshState();
    void closeSheet();
    AccountConfig stored() const;

    // Static, and given a QPointer rather than `this`. A QPointer becomes null when the sheet is
    // deleted, so each coroutine can test it after it resumes.
    static QCoro::Task<> runChoosePhoto(QPointer<AccountSettingsSheet> self);
    static QCoro::Task<> runRefreshGoogle(QPointer<AccountSettingsSheet> self);
    static QCoro::Task<> runSave(QPointer<AccountSettingsSheet> self);
    static QCoro::Task<> runRemove(QPointer<AccountSettingsSheet> self);

    // Referenced, not owned: the sheet never outlives the store it edits.
    MailStore& store_;
    QString accountId_;
    std::function<void()> close_;
    AccountKind kind_ = AccountKind::imap;
    std::optional<qint64> color_;
    std::optional<QString> portraitAddress_;
    std::optional<QByteArray> newPortrait_;
    // Flags for a portrait action and a save in progress, read through photoBusy() and saving().
    bool photoBusy_ = false;
    bool saving_ = false;

    // Child widgets are null until the sheet builds them. The public accessors hand out these same
    // pointers.
    PortraitView* portrait_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QPushButton* choosePhoto_ = nullptr;
    QPushButton* removePhoto_ = nullptr;
    IconButton* refreshGoogle_ = nullptr;
    FormRow* displayName_ = nullptr;
    QPlainTextEdit* signature_ = nullptr;
    FormRow* username_ = nullptr;
    FormRow* password_ = nullptr;
    FormRow* incomingHost_ = nullptr;
    FormRow* incomingPort_ = nullptr;
    FormRow* outgoingHost_ = nullptr;
    FormRow* outgoingPort_ = nullptr;
    AccountColorPalette* palette_ = nullptr;
    QPushButton* cancel_ = nullptr;
    ProgressButton* save_ = nullptr;
    QPushButton* removeAccount_ = nullptr;
};

} // namespace wrenlow::app
