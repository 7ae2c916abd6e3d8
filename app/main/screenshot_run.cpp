#include "app/main/screenshot_run.h"

#include "app/main/wrenlow_app.h"
#include "app/models/account/account_config.h"
#include "app/state/mail_store.h"
#include "platform/async/spawn.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

namespace wrenlow::app {

namespace {

using namespace std::chrono_literals;

// Start-up, the demo account and its first thread list take well under a second on an idle
// machine; the limit is for a loaded one.
constexpr auto kTimeLimit = 60s;
constexpr auto kPollInterval = 100ms;
// Grabs this far apart that are equal mean the window holds still (animations have ended).
constexpr auto kSteadyInterval = 250ms;

void finish(int code, const QString& line) {
    std::fprintf(code == 0 ? stdout : stderr, "wrenlow: %s\n", qPrintable(line));
    std::fflush(nullptr);
    QCoreApplication::exit(code);
}

bool hasDemo(const MailStore& store) {
    for (const AccountConfig& account : store.accounts()) {
        if (account.id == QLatin1String(AccountConfig::demoId)) {
            return true;
        }
    }
    return false;
}

// The picture, or the reason there is none.
QCoro::Task<QString> capture(QPointer<WrenlowApp> root, QString file) {
    const QDeadlineTimer deadline(kTimeLimit);
    while (root && !root->mailStore()->initialized()) {
        if (deadline.hasExpired()) {
            co_return QStringLiteral("the mail store did not start in time");
        }
        co_await QCoro::sleepFor(kPollInterval);
    }
    if (root && !hasDemo(*root->mailStore())) {
        co_await root->mailStore()->addDemoAccount();
    }
    while (root && root->mailStore()->threads().isEmpty()) {
        if (deadline.hasExpired()) {
            co_return QStringLiteral("no conversation appeared in time");
        }
        co_await QCoro::sleepFor(kPollInterval);
    }

    // The list is there; wait until what the window shows stops changing.
    QImage last;
    while (root) {
        const QImage now = root->window()->grab().toImage();
        if (!now.isNull() && now == last) {
            break;
        }
        if (deadline.hasExpired()) {
            co_return QStringLiteral("the window did not settle in time");
        }
        last = now;
        co_await QCoro::sleepFor(kSteadyInterval);
    }
    if (!root) {
        co_return QStringLiteral("the main window closed");
    }
    if (!last.save(file, "PNG")) {
        co_return QStringLiteral("could not write ") + file;
    }
    co_return QString();
}

QCoro::Task<> takeScreenshot(QPointer<WrenlowApp> root, QString file) {
    QString error;
    try {
        error = co_await capture(std::move(root), file);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (error.isEmpty()) {
        finish(0, QStringLiteral("screenshot saved to ") + file);
    } else {
        finish(1, QStringLiteral("screenshot failed: ") + error);
    }
}

} // namespace

void startScreenshotRun(QPointer<WrenlowApp> root, const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--screenshot"));
    if (at < 0 || !root) {
        return;
    }
    const QString file = QFileInfo(arguments.value(at + 1)).absoluteFilePath();
    platform::spawn(takeScreenshot(std::move(root), file), QStringLiteral("screenshot"),
                    QStringLiteral("wrenlow: "));
}

} // namespace wrenlow::app
