// Renders every registered scene at each of its widths in a light and a dark theme and writes
// the pictures. With --check it also verifies that every picture exists, is not empty and is
// not one flat colour (the test run writes to a temporary folder).
//
//   wrenlow_gallery [--check] [--screen NAME] [--state NAME] [DIR]

#include "app/main/wrenlow_app.h"
#include "app/services/account_store/account_store.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/window_context.h"
#include "gallery.h"
#include "gallery_backdrop.h"
#include "support/store_world.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace wrenlow;

namespace {

// The first key is used for the "light" pictures and the second for the "dark" ones. Each key is
// written both into the account preferences and into the Olv before the app is built.
const QString kLightTheme = QStringLiteral("Aurora");
const QString kDarkTheme = QStringLiteral("Midnight");

// Keeps a content widget the size of the window.
class FillParent : public QObject {
public:
    // The filter object is parented to the child, so it is deleted together with the content
    // widget. The child is sized to the window at once because the window may never be resized
    // again.
    FillParent(QWidget* child, QWidget* parent) : QObject(child), child_(child) {
        parent->installEventFilter(this);
        child->setGeometry(parent->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A content widget that has gone is skipped. Returning false lets the window handle its
        // own resize as usual.
        if (event->type() == QEvent::Resize && child_) {
            child_->setGeometry(static_cast<QWidget*>(watched)->rect());
        }
        return false;
    }

private:
    QPointer<QWidget> child_;
};

// Runs a nested event loop for the given time, so timers, queued signals and resumed coroutines
// make progress while the caller waits. The single-shot timer ends the loop.
void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

class ShotContext : public gallery::SceneContext {
public:
    // Order matters here. The theme goes into the preferences before WrenlowApp is created,
    // because the store applies it at start. The separate Olv gets the same theme for the first
    // paint. The AccountStore is scoped so it is destroyed before the app is constructed.
    ShotContext(const test::StoreWorld& world, int width, int height, bool dark) {
        width_ = width;
        height_ = height;
        dark_ = dark;
        // The store applies the current workspace's theme at start: choose it there.
        {
            app::AccountStore preferences(world.storeOptions());
            preferences.setCurrentWorkspace(-1);
            preferences.setAllWorkspacesTheme(dark ? kDarkTheme : kLightTheme);
        }
        auto* olv = new app::Olv;
        olv->setTheme(app::WorkspaceTheme::byKey(dark ? kDarkTheme : kLightTheme));
        root_ = new app::WrenlowApp(nullptr, olv, world.options());
        root_->setAttribute(Qt::WA_DontShowOnScreen, false);
        root_->resize(width, height);
        root_->show();
    }
    // The kept tasks are dropped first, while the app and store they may use still exist. Then the
    // app is deleted, and pending deleteLater calls are flushed so nothing from this shot lingers
    // into the next one built on the same world.
    ~ShotContext() override {
        kept_.clear();
        delete root_;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    app::WrenlowApp& app() override { return *root_; }
    app::Olv& olv() override { return root_->olv(); }
    app::MailStore& store() override { return *root_->mailStore(); }

    // Any earlier content is deleted first; the QPointer is null if it has already gone. The new
    // content becomes a child of the app window, is kept at the window's size by FillParent, and
    // is raised above the app's own widgets.
    void setContent(QWidget* content) override {
        delete content_;
        content_ = content;
        content->setParent(root_);
        new FillParent(content, root_);
        content->show();
        content->raise();
    }
    // The backdrop is returned without a parent; it is owned once it is passed to setContent.
    QWidget* backdrop(bool rows) override { return new gallery::GalleryBackdrop(rows); }

    // Polls the condition about every 5 ms through the event loop. It returns false once more than
    // timeoutMs has passed with the condition still false; for example, 20000 allows at most about
    // 4000 polls.
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs) override {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > timeoutMs) {
                return false;
            }
            spin(5);
        }
        return true;
    }

    // Two phases share one deadline. First it waits for the store to initialise, and a store
    // without accounts gets the demo account, with that task kept alive. Then it waits for 250 ms
    // of silence using what is left of the timeout, at least 1 ms. For example, if initialising
    // takes 3000 of 15000 ms, 12000 ms remain for the quiet phase.
    bool settle(int timeoutMs) override {
        QElapsedTimer clock;
        clock.start();
        app::MailStore& s = store();
        if (!waitUntil([&] { return s.initialized(); }, timeoutMs)) {
            return false;
        }
        if (s.accounts().isEmpty()) {
            keep(s.addDemoAccount());
        }
        // Quiet: no change for a quarter of a second.
        QElapsedTimer quiet;
        quiet.start();
        const auto connection =
            QObject::connect(&s, &app::MailStore::changed, [&quiet] { quiet.restart(); });
        const bool ok = waitUntil([&] { return quiet.elapsed() > 250; },
                                  std::max<int>(1, timeoutMs - int(clock.elapsed())));
        QObject::disconnect(connection);
        return ok;
    }

    // The task is stored, not awaited, so the coroutine keeps running across later spins until the
    // context is destroyed.
    void keep(QCoro::Task<> task) override { kept_.push_back(std::move(task)); }

    QImage shoot() {
        // Let layouts, deferred deletes and the first paints run.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            spin(20);
        }
        // Only the root window is grabbed, which includes the content that setContent placed
        // inside it.
        return root_->grab().toImage();
    }

private:
    app::WrenlowApp* root_ = nullptr;
    QPointer<QWidget> content_;
    std::vector<QCoro::Task<>> kept_;
};

// Not empty, and not a single colour.
bool looksDrawn(const QString& path, QString* why) {
    QImage image;
    // A picture that fails to load, is null or has zero size is reported as missing or unreadable.
    if (!image.load(path) || image.isNull() || image.width() == 0 || image.height() == 0) {
        *why = QStringLiteral("missing or unreadable");
        return false;
    }
    // Every pixel is compared with the top-left one, and the function returns at the first
    // difference. A flat picture is scanned in full before it fails.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    *why = QStringLiteral("one flat colour");
    return false;
}

// Holds the handler that was active before quietMessages was installed. Messages that are not
// dropped go to it, or to stderr if there was none.
QtMessageHandler previousHandler = nullptr;

// The offscreen platform says so for every new window; nothing to act on.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) {
        return;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

void print(const QString& line) {
    // The flush makes each line appear at once, even when stdout is a pipe.
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose another one, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The handler is installed before QApplication exists, so messages from platform start-up are
    // filtered too.
    previousHandler = qInstallMessageHandler(quietMessages);
    QApplication application(argc, argv);

    bool check = false;
    QString onlyScreen;
    QString onlyState;
    QString outDir;
    // Skips the program name. A flag that takes a value consumes the next argument. A trailing
    // --screen or --state with nothing after it falls through to the "--" branch and prints the
    // usage. Any other argument is the output folder, and the last one wins.
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--check")) {
            check = true;
        } else if (args[i] == QLatin1String("--screen") && i + 1 < args.size()) {
            onlyScreen = args[++i];
        } else if (args[i] == QLatin1String("--state") && i + 1 < args.size()) {
            onlyState = args[++i];
        } else if (args[i].startsWith(QLatin1String("--"))) {
            print(QStringLiteral("usage: wrenlow_gallery [--check] [--screen NAME] [--state NAME] "
                                 "[DIR]"));
            return 2;
        } else {
            outDir = args[i];
        }
    }
    // The temporary folder exists for the whole of main and is removed with its pictures when main
    // returns. It is only used for --check without a DIR.
    QTemporaryDir scratch;
    if (outDir.isEmpty()) {
        if (!check) {
            print(QStringLiteral("wrenlow_gallery: no output folder given"));
            return 2;
        }
        outDir = scratch.path();
    }
    QDir().mkpath(outDir);

    // Stable pictures: one font, no animation.
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"))) {
        print(QStringLiteral("wrenlow_gallery: the DejaVu Sans font is not installed "
                             "(fonts-dejavu-core)"));
        return 2;
    }
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    app::setMotionEnabled(false);

    // One world is shared by every shot, and each shot builds a fresh ShotContext on it.
    const test::StoreWorld world;
    int written = 0;
    QStringList failures;
    for (const gallery::Scene& scene : gallery::scenes()) {
        if ((!onlyScreen.isEmpty() && scene.screen != onlyScreen) ||
            (!onlyState.isEmpty() && scene.state != onlyState)) {
            continue;
        }
        // For example, widths {1280, 600} give four files: -1280-light, -600-light, -1280-dark and
        // -600-dark, with all light pictures first.
        for (const bool dark : {false, true}) {
            for (const int width : scene.widths) {
                const QString name =
                    QStringLiteral("%1-%2-%3-%4.png")
                        .arg(scene.screen, scene.state)
                        .arg(width)
                        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                const QString path = QDir(outDir).filePath(name);
                QImage picture;
                {
                    // The context is scoped so the app is torn down before the picture is saved
                    // and the next shot starts. A store that did not settle is reported, but the
                    // scene is still built and shot.
                    ShotContext context(world, width, scene.height, dark);
                    if (!context.settle(15000)) {
                        print(QStringLiteral("%1: the store did not settle").arg(name));
                    }
                    scene.build(context);
                    picture = context.shoot();
                }
                // A picture that could not be saved is recorded as a failure, is not counted and
                // is not checked.
                if (!picture.save(path)) {
                    failures << QStringLiteral("%1: could not be written").arg(name);
                    continue;
                }
                ++written;
                print(path);
                QString why;
                if (check && !looksDrawn(path, &why)) {
                    failures << QStringLiteral("%1: %2").arg(name, why);
                }
            }
        }
    }
    print(QStringLiteral("%1 pictures in %2").arg(written).arg(outDir));
    // A filter that matches no scene fails the run rather than passing with nothing drawn.
    if (written == 0) {
        failures << QStringLiteral("no scene matched");
    }
    for (const QString& failure : failures) {
        print(QStringLiteral("FAILED ") + failure);
    }
    // The exit code is 0 with no failures and 1 otherwise; 2 was returned earlier for usage, a
    // missing folder or a missing font.
    return failures.isEmpty() ? 0 : 1;
}
