/*
 * Exercises the single-instance machinery. SingleInstance objects in the test process compete for
 * one lock file and one local socket. redirectToPrimaryInstance plays the later copy that hands
 * its arguments over, and Program starts the built binary as a child process. UserFolders gives
 * each test its own temporary home, so lock and socket paths never collide between tests; it is
 * declared before every Program and SingleInstance that uses it, so it outlives them.
 * leaveStaleSocket recreates what a killed process leaves, and the program tests follow each step
 * through the lines the child writes to standard error.
 */
#include "app/main/app_main.h"
#include "host/handover_message.h"
#include "host/redirect_to_primary.h"
#include "host/single_instance.h"
#include "host/wrenlow_host.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wrenlow::host {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Path built from the compile-time WRENLOW_BINARY_DIR macro; every Program and the program tests
// start this binary.
const QString kProgram = QStringLiteral(WRENLOW_BINARY_DIR "/host/Wrenlow");

// A user of their own: private data and runtime folders, as the program finds them through
// the XDG variables.
class UserFolders {
public:
    // Makes five subfolders inside a fresh temporary directory, which is deleted with the object
    // together with any lock or socket left in it.
    UserFolders() {
        for (const char* name : {"home", "data", "config", "cache", "runtime"}) {
            QDir(dir_.path()).mkpath(QString::fromLatin1(name));
        }
        // Owner-only read, write and search (mode 0700), the mode the XDG rules expect of a
        // runtime directory.
        QFile::setPermissions(path("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Absolute path of one of the subfolders made in the constructor; any other name gives a path
    // that does not exist.
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // The Wrenlow subfolder is never made here, so the first claim must create it; the first test
    // shows this by finding the file afterwards.
    QString lockPath() const {
        return path("data") + QStringLiteral("/Wrenlow/primary-instance.lock");
    }
    // Must match the name the program derives, including the effective user id suffix, e.g. a user
    // with id 1000 gets a name ending in ".1000".
    QString serverName() const {
        return path("runtime") + QStringLiteral("/wrenlowapp.activate-primary.") +
               QString::number(::geteuid());
    }

    // Starts from the real environment so PATH and the like still work, then moves HOME and the
    // four XDG folders into the temporary tree.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        // The offscreen platform lets the program show its window with no display present.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

private:
    // Owns the whole tree; nothing else removes files made under it.
    QTemporaryDir dir_;
};

// One run of the real program with its standard error collected.
class Program {
public:
    // The environment and the standard error handler are set before start, so no early output is
    // missed. A failed start is not reported here; it shows up later when logged() or finished()
    // times out.
    Program(const UserFolders& user, const QStringList& arguments) {
        process_.setProcessEnvironment(user.environment());
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { errors_ += process_.readAllStandardError(); });
        process_.start(kProgram, arguments);
        process_.waitForStarted(30000);
    }
    // Kills a child still running after a failed assertion, so it cannot hold the lock or the
    // socket into the next test.
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Substring match over everything collected so far. errors_ grows only when Qt delivers
    // readyReadStandardError, so this relies on waitUntil letting events run while it polls.
    bool logged(const char* line, int timeoutMs = 60000) {
        return waitUntil([&] { return errors_.contains(line); }, timeoutMs);
    }
    bool finished(int timeoutMs = 30000) {
        return waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // Not simply the opposite of finished(): a process still in the Starting state counts as
    // neither.
    bool running() const { return process_.state() == QProcess::Running; }
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    // Qt reports 0 when no process is running; it is used here to send a real SIGKILL.
    qint64 pid() const { return process_.processId(); }
    const QByteArray& errors() const { return errors_; }

private:
    QProcess process_;
    QByteArray errors_;
};

TEST(SingleInstance, OneCopyHoldsTheLockUntilItLetsGo) {
    UserFolders user;
    SingleInstance first(user.lockPath(), user.serverName());
    SingleInstance second(user.lockPath(), user.serverName());
    EXPECT_TRUE(first.claimPrimaryInstance());
    EXPECT_TRUE(first.claimPrimaryInstance()); // asking again changes nothing
    EXPECT_FALSE(second.claimPrimaryInstance());
    // For the file's owner Qt sets the User bits the same as the Owner bits, so this equals mode
    // 0600 with no group or other bits.
    EXPECT_EQ(QFileInfo(user.lockPath()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Programs started from here (an opened attachment) must not inherit the lock.
    bool found = false;
    // Each entry in /proc/self/fd is a link to what that descriptor has open, so the descriptor
    // holding the lock is found by its target path.
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files)) {
        if (fd.symLinkTarget() == user.lockPath()) {
            found = true;
            // With FD_CLOEXEC the descriptor closes on exec, so a program started later cannot
            // keep the lock alive after this one ends.
            EXPECT_TRUE(::fcntl(fd.fileName().toInt(), F_GETFD) & FD_CLOEXEC);
        }
    }
    // Proves the lock is held through an open descriptor at all, so the loop's check was not
    // skipped.
    EXPECT_TRUE(found);

    // Releasing lets a waiting object claim the lock. The first object is then refused like any
    // other, so a release gives up ownership for good.
    first.releaseLock();
    EXPECT_TRUE(QFileInfo::exists(user.lockPath())); // the file stays
    EXPECT_TRUE(second.claimPrimaryInstance());
    EXPECT_FALSE(first.claimPrimaryInstance());
}

// A regular file stands where a folder must go, so the lock's parent cannot be made; an empty path
// is tried as well. In both cases the claim still reports primary but holds no lock, so the
// program starts anyway.
TEST(SingleInstance, AnUnusableLockLocationDoesNotStopTheProgram) {
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& path :
         {notAFolder + QStringLiteral("/Wrenlow/primary-instance.lock"), QString()}) {
        SingleInstance instance(path, dir.filePath(QStringLiteral("socket")));
        EXPECT_TRUE(instance.claimPrimaryInstance());
        EXPECT_FALSE(instance.holdsLock());
    }
}

// Leaves a socket file behind the way a killed process does: bound, never unlinked.
void leaveStaleSocket(const QString& path) {
    // Binding creates the socket file on disk. Closing without unlinking leaves a file with
    // nothing listening, so connections to it are refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zero-filled first, so sun_path stays terminated after the memcpy.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Strictly less, so the terminating zero still fits in sun_path.
    ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), name.size());
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

// The stale file is in place before listen(), so listen() must remove or replace it; otherwise
// binding the same path fails.
TEST(SingleInstance, TakesOverAStaleSocketAndReceivesHandOvers) {
    UserFolders user;
    leaveStaleSocket(user.serverName());
    SingleInstance primary(user.lockPath(), user.serverName());
    ASSERT_TRUE(primary.claimPrimaryInstance());
    ASSERT_TRUE(primary.listen());
    // Only the owner may connect.
    EXPECT_EQ(QFileInfo(user.serverName()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
    // Each entry of the spy holds the arguments of one emission, so activations[i][0] is the
    // argument list of the i-th hand-over.
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);

    const QStringList arguments{QStringLiteral("mailto:a@x.example?subject=Hi")};
    EXPECT_TRUE(runTask(redirectToPrimaryInstance(user.serverName(), arguments, 3s)));
    ASSERT_TRUE(waitUntil([&] { return activations.count() == 1; }));
    EXPECT_EQ(activations[0][0].toStringList(), arguments);
    // An empty list still counts as a hand-over and arrives as one activation carrying an empty
    // list.
    EXPECT_TRUE(runTask(redirectToPrimaryInstance(user.serverName(), {}, 3s)));
    ASSERT_TRUE(waitUntil([&] { return activations.count() == 2; }));
    EXPECT_EQ(activations[1][0].toStringList(), QStringList());
}

// The later copy starts while neither timer has fired. It first finds no socket at all, then a
// refused one at 150 ms, and must keep retrying within its 5 s until the primary listens at 300
// ms.
TEST(SingleInstance, ALaterCopyWaitsForAFirstCopyThatIsStillStarting) {
    UserFolders user;
    SingleInstance primary(user.lockPath(), user.serverName());
    ASSERT_TRUE(primary.claimPrimaryInstance());
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    // The later copy tries before the first listens: first no socket at all, then a stale one.
    QTimer::singleShot(150, [&] { leaveStaleSocket(user.serverName()); });
    // ASSERT inside the lambda returns from the lambda only, so a failed listen shows up as the
    // later copy timing out.
    QTimer::singleShot(300, [&] { ASSERT_TRUE(primary.listen()); });
    EXPECT_TRUE(runTask(redirectToPrimaryInstance(user.serverName(), {}, 5s)));
    // Checked right after runTask returns, with no further wait; exactly one shows that the
    // retries delivered only once.
    EXPECT_EQ(activations.count(), 1);
}

TEST(SingleInstance, IgnoresWhatIsNotAHandOver) {
    UserFolders user;
    SingleInstance primary(user.lockPath(), user.serverName());
    ASSERT_TRUE(primary.claimPrimaryInstance());
    ASSERT_TRUE(primary.listen());
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);

    // Two rejected inputs: text that is no request at all, and a valid request followed by extra
    // bytes. So the primary accepts only a request with nothing after it.
    for (const QByteArray& bytes :
         {QByteArrayLiteral("GET / HTTP/1.1\r\n\r\n"),
          handover::encodeRequest({QStringLiteral("mailto:a@x.example")}) + "extra"}) {
        QLocalSocket socket;
        socket.connectToServer(user.serverName());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(bytes);
        // The first copy hangs up without accepting.
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        // readAll still returns whatever was buffered before the hang-up; none of it may be the
        // accept token.
        EXPECT_FALSE(socket.readAll().contains(handover::kAccepted));
    }
    EXPECT_EQ(activations.count(), 0);
    // Nobody listening at all: the later copy reports that it could not hand over.
    EXPECT_FALSE(runTask(
        redirectToPrimaryInstance(user.path("runtime") + QStringLiteral("/nobody"), {}, 200ms)));
    // And real hand-overs still work.
    EXPECT_TRUE(runTask(redirectToPrimaryInstance(user.serverName(), {}, 3s)));
    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
}

// The first copy runs here, in the test, with the real host classes and the real app; the
// second is the real program. What the second copy is given must reach the first copy's app.
TEST(WrenlowProgram, ASecondCopyHandsItsLinkToTheFirstAndEnds) {
    UserFolders user;
    SingleInstance instance(user.lockPath(), user.serverName());
    ASSERT_TRUE(instance.claimPrimaryInstance());
    ASSERT_TRUE(instance.listen());
    QTemporaryDir preferences;
    // Runs the real app entry with default update feed settings and a preferences file in a
    // temporary folder, so no real preferences are read or written.
    WrenlowHost host(app::main,
                     HostOptions{[] { return UpdateFeedSettings{}; }, [] { return false; },
                                 preferences.filePath(QStringLiteral("w.ini"))});
    // Wires the hand-over to the host, so a second copy's arguments reach activatePrimaryInstance.
    QObject::connect(&instance, &SingleInstance::activationRequested, &host,
                     &WrenlowHost::activatePrimaryInstance);
    host.start({});
    // Waits until the app has built its root before using the engine's messenger.
    ASSERT_TRUE(waitUntil([&] { return host.mainEngine()->root() != nullptr; }));

    // The main window's screens listen for compose requests and then ask for the first one.
    QList<QVariantMap> composed;
    // The test stands in for the app's screens on the compose channel. It records each compose
    // request the host sends, then asks for the one the host started with, which is none here
    // because start() got an empty list.
    const platform::MethodChannel compose(host.mainEngine()->appMessenger(),
                                          ComposeIntentChannel::kName);
    compose.setMethodCallHandler(
        platform::MethodChannel::Handler([&](const platform::MethodCall& call) {
            composed.append(call.arguments.toMap());
            return platform::MethodResult::success();
        }));
    EXPECT_EQ(runTask(compose.invokeMethod(QStringLiteral("initial"))), QVariant());

    // Hidden first, so the later visibility check shows that the hand-over raised the window.
    host.mainWindow()->hide();
    Program second(user, {QStringLiteral("mailto:ann@x.example?cc=bob@x.example&subject=Hello%20"
                                         "there&attach=%2Fetc%2Fpasswd")});
    ASSERT_TRUE(second.finished()) << second.errors().constData();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.errors().constData();
    EXPECT_TRUE(second.errors().contains("wrenlow: handed over to the running copy"));

    ASSERT_TRUE(waitUntil([&] { return composed.size() == 1; }));
    // The percent-encoded subject arrives decoded ("Hello%20there" becomes "Hello there"), and the
    // map has no attach entry, so only to, cc and subject pass on.
    EXPECT_EQ(composed[0],
              (QVariantMap{{QStringLiteral("to"), QStringLiteral("ann@x.example")},
                           {QStringLiteral("cc"), QStringLiteral("bob@x.example")},
                           {QStringLiteral("subject"), QStringLiteral("Hello there")}}));
    EXPECT_TRUE(host.mainWindow()->isVisible()); // the first copy came forward

    // A plain start only brings the first copy forward.
    host.mainWindow()->hide();
    // An empty argument list raises the window but sends no compose request, so composed stays at
    // one.
    Program plain(user, {});
    ASSERT_TRUE(plain.finished()) << plain.errors().constData();
    EXPECT_EQ(plain.exitCode(), 0) << plain.errors().constData();
    EXPECT_TRUE(waitUntil([&] { return host.mainWindow()->isVisible(); }));
    EXPECT_EQ(composed.size(), 1);
}

TEST(WrenlowProgram, AKilledCopyLeavesNothingThatStopsTheNextStart) {
    UserFolders user;
    {
        Program killed(user, {});
        ASSERT_TRUE(killed.logged("wrenlow: main window shown")) << killed.errors().constData();
        // SIGKILL gives the child no chance to remove its socket or lock file.
        ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
        ASSERT_TRUE(killed.finished());
    }
    // What it left: the lock file (no longer locked) and its socket file.
    EXPECT_TRUE(QFileInfo::exists(user.lockPath()));
    EXPECT_TRUE(QFileInfo::exists(user.serverName()));

    // Must become primary although both files remain: the lock went with the killed process, and
    // the stale socket is taken over.
    Program next(user, {});
    ASSERT_TRUE(next.logged("wrenlow: main window shown")) << next.errors().constData();
    EXPECT_TRUE(next.running());
    // It serves the socket now: a later copy hands over to it.
    Program later(user, {QStringLiteral("mailto:a@x.example")});
    ASSERT_TRUE(later.finished()) << later.errors().constData();
    EXPECT_EQ(later.exitCode(), 0) << later.errors().constData();
    EXPECT_TRUE(next.logged("wrenlow: activated by another copy")) << next.errors().constData();
}

// Two copies race for the lock. Exactly one must hand over to the other and exit with 0, and the
// survivor logs the activation.
TEST(WrenlowProgram, OfTwoCopiesStartedTogetherOneStays) {
    UserFolders user;
    Program a(user, {});
    Program b(user, {});
    ASSERT_TRUE(waitUntil([&] { return !a.running() || !b.running(); }, 60000))
        << a.errors().constData() << b.errors().constData();
    // Both picks read running() again, so they agree as long as the survivor keeps running between
    // the two calls.
    Program& gone = a.running() ? b : a;
    Program& stays = a.running() ? a : b;
    ASSERT_TRUE(gone.finished());
    EXPECT_EQ(gone.exitCode(), 0) << gone.errors().constData();
    EXPECT_TRUE(stays.logged("wrenlow: activated by another copy")) << stays.errors().constData();
    EXPECT_TRUE(stays.running());
}

} // namespace
} // namespace wrenlow::host
