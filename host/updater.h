#pragma once

#include "platform/engine/method_call.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace wrenlow::host {

// Where updates come from: the appcast feed address and the Ed25519 public key its updates
// are signed with. Both are settings ("updates.feedUrl", "updates.ed25519PublicKey" in the
// preferences file), empty unless a release configures them; there is no built-in key.
struct UpdateFeedSettings {
    QString feedUrl;
    QString publicKey;

    static inline const QString feedUrlKey = QStringLiteral("updates.feedUrl");
    static inline const QString publicKeyKey = QStringLiteral("updates.ed25519PublicKey");

    // Read afresh from the user's preferences file.
    static UpdateFeedSettings fromPreferences();

    // A feed is configured when its address is an https URL whose host does not end in
    // ".invalid", and the key is a non-empty text that is not a "REPLACE_" placeholder.
    bool configured() const;
};

// The host's updater, answering "wrenlowapp/updates" for every window. Without a configured
// feed every check ends in the "Updates Not Configured" alert.
class Updater : public QObject {
    Q_OBJECT

public:
    using SettingsSource = std::function<UpdateFeedSettings()>;

    // `settings` is asked afresh on every question (default: the preferences file).
    explicit Updater(SettingsSource settings = {}, QObject* parent = nullptr);
    ~Updater() override;

    bool feedConfigured() const;

    // A user-initiated check. Completes when the alert it shows is dismissed.
    QCoro::Task<> checkForUpdates();

    // The alert on screen, if any (for tests and the window that wants to raise it).
    QMessageBox* alert() const { return alert_; }

    // "status" and "check" reply {"configured": bool}; "check" runs a check first. Other
    // methods are not implemented; without an updater the reply is the error "unavailable".
    static QCoro::Task<platform::MethodResult> handleUpdateMethod(QPointer<Updater> updater,
                                                                  platform::MethodCall call);

private:
    QMessageBox* showNotConfiguredAlert();

    SettingsSource settings_;
    QPointer<QMessageBox> alert_;
};

} // namespace wrenlow::host
