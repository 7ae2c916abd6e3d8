/*
 * Saves and restores a widget's geometry as base64 text in a preferences store, under a key built
 * from a name. An event filter on the window restarts a single-shot timer on each move or resize
 * while the window is visible, so a drag saves once, 400 ms after its last event. Hiding flushes a
 * pending save at once, and application quit always saves. The keeper is a child of the window and
 * goes with it.
 */
#include "host/window_frame_keeper.h"

#include "platform/preferences.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>

namespace wrenlow::host {

namespace {

// Moves and resizes come in bursts while the user drags.
constexpr int kSaveDelayMs = 400;

// A fresh store is opened and reloaded on every read and write, so values written elsewhere are
// seen; an empty path picks the default store.
std::unique_ptr<platform::Preferences> openPreferences(const QString& path) {
    auto preferences = path.isEmpty() ? std::make_unique<platform::Preferences>()
                                      : std::make_unique<platform::Preferences>(path);
    preferences->reload();
    return preferences;
}

} // namespace

WindowFrameKeeper::WindowFrameKeeper(QWidget* window, QString name, QString preferencesPath)
    : QObject(window), window_(window), name_(std::move(name)),
      preferencesPath_(std::move(preferencesPath)) {
    saveSoon_.setSingleShot(true);
    saveSoon_.setInterval(kSaveDelayMs);
    connect(&saveSoon_, &QTimer::timeout, this, &WindowFrameKeeper::save);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &WindowFrameKeeper::save);
    window->installEventFilter(this);
}

WindowFrameKeeper::~WindowFrameKeeper() = default;

QString WindowFrameKeeper::preferenceKey(const QString& name) {
    return QStringLiteral("window.frame.") + name;
}

bool WindowFrameKeeper::restore() {
    if (!window_) {
        return false;
    }
    const QString saved = openPreferences(preferencesPath_)->getString(preferenceKey(name_));
    if (saved.isEmpty()) {
        return false;
    }
    // toLatin1 loses nothing because the text was written as base64; restoreGeometry's result
    // becomes restore's.
    return window_->restoreGeometry(QByteArray::fromBase64(saved.toLatin1()));
}

void WindowFrameKeeper::save() {
    // The timer is stopped first so that a pending timeout cannot save a second time after a
    // direct save.
    saveSoon_.stop();
    if (!window_) {
        return;
    }
    openPreferences(preferencesPath_)
        ->setString(preferenceKey(name_), QString::fromLatin1(window_->saveGeometry().toBase64()));
}

bool WindowFrameKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (window_->isVisible()) {
                saveSoon_.start();
            }
            break;
        case QEvent::Hide:
            if (saveSoon_.isActive()) {
                save();
            }
            break;
        default:
            break;
        }
    }
    // Always returns false, so the window still receives every event it is sent.
    return false;
}

} // namespace wrenlow::host
