#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

namespace wrenlow::host {

// `Wrenlow --screenshot FILE` starts the demo mailbox offscreen, writes a picture of the main
// window to FILE and ends (the app takes the picture: app/main/screenshot_run.h). This part
// runs first thing in main(), before any Qt object exists: it gives the process a world of its
// own, so a picture taken on someone's desktop never reads or changes their mail set-up.
class ScreenshotMode {
public:
    // Looks for "--screenshot FILE" among the arguments. Without it the mode is inactive and
    // nothing is changed. With it: a private temporary HOME and XDG folders (removed when the
    // mode ends), the offscreen platform, and no display and no session bus (so the secure
    // store answers at once that it is unavailable instead of reaching the user's keyring).
    ScreenshotMode(int argc, char** argv);
    ~ScreenshotMode();

    bool active() const { return active_; }
    // An error in the arguments ("--screenshot" without a file); empty when they are fine.
    const QString& error() const { return error_; }
    // The picture's absolute path.
    const QString& target() const { return target_; }

private:
    bool active_ = false;
    QString error_;
    QString target_;
    std::unique_ptr<QTemporaryDir> home_;
};

} // namespace wrenlow::host
