#include "app/ui/settings_window/settings_window_link.h"

#include "app/main/settings_change_relay.h"
#include "app/state/mail_store.h"
#include "app/ui/settings_window/configuration_fingerprint.h"
#include "platform/async/spawn.h"
#include "platform/engine/window_manager.h"

namespace wrenlow::app {

SettingsWindowLink* SettingsWindowLink::ensure(MailStore* store, platform::WindowManager* manager,
                                               qint64 settingsWindowId) {
    if (!store || !manager) {
        return nullptr;
    }
    const auto links = store->findChildren<SettingsWindowLink*>(Qt::FindDirectChildrenOnly);
    for (SettingsWindowLink* link : links) {
        if (link->settingsWindowId_ == settingsWindowId && link->manager_ == manager) {
            return link;
        }
    }
    return new SettingsWindowLink(store, manager, settingsWindowId);
}

SettingsWindowLink::SettingsWindowLink(MailStore* store, platform::WindowManager* manager,
                                       qint64 settingsWindowId)
    : QObject(store), store_(store), manager_(manager), settingsWindowId_(settingsWindowId),
      last_(configurationFingerprint(*store)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, &SettingsWindowLink::check);
    // A busy store notifies often: the first change of a burst starts the wait, later ones do
    // not push it back, so the settings window never waits longer than the delay.
    connect(store, &MailStore::changed, this, [this] {
        if (!timer_.isActive()) {
            timer_.start();
        }
    });
    connect(manager, &platform::WindowManager::windowDestroyed, this, [this](qint64 id) {
        if (id == settingsWindowId_) {
            deleteLater();
        }
    });
}

void SettingsWindowLink::check() {
    if (!store_ || store_->disposed()) {
        return;
    }
    const QByteArray now = configurationFingerprint(*store_);
    if (now == last_) {
        return;
    }
    last_ = now;
    tell();
}

void SettingsWindowLink::tell() {
    if (store_) {
        last_ = configurationFingerprint(*store_);
    }
    platform::spawn(deliver(manager_, settingsWindowId_), QStringLiteral("settings window update"),
                    QStringLiteral("wrenlow: "));
    Q_EMIT told();
}

QCoro::Task<> SettingsWindowLink::deliver(QPointer<platform::WindowManager> manager,
                                          qint64 windowId) {
    if (!manager) {
        co_return;
    }
    try {
        QCoro::Task<QVariant> calling =
            manager->invokeMethod(windowId, SettingsChangeRelay::methodName, QVariant());
        co_await std::move(calling);
    } catch (...) {
        // A settings window that is gone or still starting reads the settings when it starts.
    }
}

} // namespace wrenlow::app
