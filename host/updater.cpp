/*
 * Decides whether an update feed is configured and answers the app's update requests. Settings
 * come from a replaceable source that is asked again on every question. checkForUpdates either
 * logs that checking is unavailable or shows one application-modal alert, reusing it while it is
 * visible. It finishes only when that alert finishes or is destroyed. handleUpdateMethod is static
 * and holds a guarded pointer, so it can still reply if the updater is deleted while a check is
 * awaited.
 */
#include "host/updater.h"

#include "platform/async/completer.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QCoroFuture>
#include <QUrl>
#include <QVariantMap>

namespace wrenlow::host {

// Each call builds its own Preferences and reloads it before reading the two keys, so the returned
// struct is a snapshot of what is stored at that moment.
UpdateFeedSettings UpdateFeedSettings::fromPreferences() {
    platform::Preferences preferences;
    preferences.reload();
    return {preferences.getString(feedUrlKey), preferences.getString(publicKeyKey)};
}

// The tests run in order and the first failure decides. A host such as "feed.invalid" passes the
// URL and scheme tests but fails on its host. A key of "REPLACE_ME" gets through to the last test
// and fails there.
bool UpdateFeedSettings::configured() const {
    const QUrl url(feedUrl, QUrl::StrictMode);
    if (feedUrl.isEmpty() || !url.isValid()) {
        return false;
    }
    // The scheme exactly as written: "HTTPS:" is not taken for "https:".
    if (!feedUrl.startsWith(QLatin1String("https:"))) {
        return false;
    }
    const QString host = url.host();
    // The host is lowercased first, so "FEED.INVALID" is refused too, even though the scheme test
    // above is case-sensitive.
    if (host.isEmpty() || host.toLower().endsWith(QLatin1String(".invalid"))) {
        return false;
    }
    if (publicKey.isEmpty()) {
        return false;
    }
    return !publicKey.startsWith(QLatin1String("REPLACE_"));
}

Updater::Updater(SettingsSource settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // Calling an empty std::function throws std::bad_function_call in feedConfigured, so the
    // preferences reader takes its place.
    if (!settings_) {
        settings_ = &UpdateFeedSettings::fromPreferences;
    }
}

Updater::~Updater() {
    // alert_ is a QPointer, so data() is null once a closed box has deleted itself
    // (WA_DeleteOnClose) and the delete does nothing; an alert still open goes with the updater.
    delete alert_.data();
}

bool Updater::feedConfigured() const {
    return settings_().configured();
}

QCoro::Task<> Updater::checkForUpdates() {
    if (feedConfigured()) {
        // Fetching and verifying the signed appcast is not built yet; say so in the log
        // rather than claiming the feed is missing.
        platform::logLine(QStringLiteral("wrenlow: update check is not available in this build"));
        co_return;
    }
    // Completes when the alert is dismissed, or goes away without an answer.
    platform::Completer<void> dismissed;
    QMessageBox* box = showNotConfiguredAlert();
    // The destroyed connection covers a box deleted without finishing, for example by this
    // updater's destructor, so the awaiting coroutine is not left hanging.
    connect(box, &QDialog::finished, box, [dismissed]() mutable { dismissed.complete(); });
    connect(box, &QObject::destroyed, this, [dismissed]() mutable { dismissed.complete(); });
    co_await dismissed.future();
}

QMessageBox* Updater::showNotConfiguredAlert() {
    // A second check while the alert is visible brings the same box forward instead of stacking
    // another, and that check then waits on the same box.
    if (alert_ && alert_->isVisible()) {
        alert_->raise();
        alert_->activateWindow();
        return alert_;
    }
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Updates Not Configured"),
                        QString::fromUtf8("Wrenlow\u2019s signed updater is ready. Add the beta "
                                          "appcast URL and Ed25519 public key before "
                                          "release."),
                        QMessageBox::Ok);
    // The box is application-modal but opened with open(), so this call returns at once and the
    // caller waits through signals instead of a nested event loop.
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    alert_ = box;
    // alert_ is cleared only if it still points at this box, so a late finished signal from an
    // older box cannot drop a newer one.
    connect(box, &QDialog::finished, this, [this, box] {
        if (alert_ == box) {
            alert_.clear();
        }
    });
    box->open();
    return box;
}

QCoro::Task<platform::MethodResult> Updater::handleUpdateMethod(QPointer<Updater> updater,
                                                                platform::MethodCall call) {
    // The QPointer is checked here and again after the awaited check, because the updater may be
    // deleted while the coroutine is suspended.
    if (!updater) {
        co_return platform::MethodResult::error(QStringLiteral("unavailable"),
                                                QStringLiteral("Updater is unavailable"));
    }
    // "check" awaits a check and then falls through to the same reply as "status"; any other
    // method name gets notImplemented.
    const bool check = call.method == QLatin1String("check");
    if (!check && call.method != QLatin1String("status")) {
        co_return platform::MethodResult::notImplemented();
    }
    if (check) {
        co_await updater->checkForUpdates();
        if (!updater) {
            co_return platform::MethodResult::error(QStringLiteral("unavailable"),
                                                    QStringLiteral("Updater is unavailable"));
        }
    }
    co_return platform::MethodResult::success(
        QVariantMap{{QStringLiteral("configured"), updater->feedConfigured()}});
}

} // namespace wrenlow::host
