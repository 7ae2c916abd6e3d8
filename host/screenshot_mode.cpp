/*
 * Scans the command line for --screenshot and, when it is found, gives the process a private
 * environment before anything reads it. That environment is a temporary directory with home,
 * config, data, cache and runtime folders, with HOME and the XDG variables pointing into it. It
 * also selects the offscreen platform and removes the display and session bus variables. home_
 * owns the temporary directory, which is removed when this object is destroyed, so the object must
 * outlive the run.
 */
#include "host/screenshot_mode.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

namespace wrenlow::host {

namespace {

// Overwrites any existing value; the path is converted with Qt's file-name encoding.
void setVariable(const char* name, const QString& value) {
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

} // namespace

ScreenshotMode::ScreenshotMode(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) != "--screenshot") {
            continue;
        }
        active_ = true;
        // A missing or empty next argument is an error, yet active stays true, so the caller still
        // knows the flag was given.
        if (i + 1 >= argc || QByteArray(argv[i + 1]).isEmpty()) {
            error_ = QStringLiteral("--screenshot needs the file to write, e.g. "
                                    "--screenshot /tmp/wrenlow.png");
            return;
        }
        // Relative to where the program was started, before HOME moves.
        target_ = QFileInfo(QFile::decodeName(argv[i + 1])).absoluteFilePath();
        // Only the first --screenshot counts.
        break;
    }
    if (!active_) {
        return;
    }

    home_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                            QStringLiteral("/wrenlow-screenshot-XXXXXX"));
    if (!home_->isValid()) {
        error_ = QStringLiteral("could not make a private folder: ") + home_->errorString();
        return;
    }
    const QDir root(home_->path());
    for (const char* sub : {"home", "config", "data", "cache", "runtime"}) {
        root.mkpath(QString::fromLatin1(sub));
    }
    // The runtime folder is made owner-only, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setVariable("HOME", root.filePath(QStringLiteral("home")));
    setVariable("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")));
    setVariable("XDG_DATA_HOME", root.filePath(QStringLiteral("data")));
    setVariable("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")));
    setVariable("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")));
    setVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    // No way to the user's desktop session: no keyring prompt, no notifications, no tray.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
        ::unsetenv(name);
    }
}

// Defined here, where QTemporaryDir is complete, because the deleter of unique_ptr needs the full
// type.
ScreenshotMode::~ScreenshotMode() = default;

} // namespace wrenlow::host
