// Runs against the real gnome-keyring of the test world's private D-Bus session.
#include "platform/secure_store.h"
#include "support/async_test.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>
#include <cstdio>

using namespace wrenlow;
using platform::SecureStore;
using platform::SecureStoreError;
using namespace std::chrono_literals;

namespace {

// Appends a random UUID so runs against the same keyring never see each other's items.
QString uniqueKey(const char* name) {
    return QString::fromLatin1(name) + QLatin1Char('.') +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Logs each step: absent before any write, the first value, a large value compared whole, an empty
// value, absent after removal, and a second removal of the same key that must not throw.
QCoro::Task<QStringList> roundTrip(SecureStore store, QString key) {
    QStringList seen;
    auto show = [](const std::optional<QString>& v) {
        return v ? QStringLiteral("value:") + *v : QStringLiteral("absent");
    };
    seen << show(co_await store.read(key));
    co_await store.write(key, QStringLiteral("first"));
    seen << show(co_await store.read(key));
    // 70000 copies of é plus JSON-like text: far larger than the other values and not ASCII.
    const QString big = QString(70000, QChar(0x00e9)) + QStringLiteral("[{\"password\":\"p\"}]");
    co_await store.write(key, big);
    seen << ((co_await store.read(key)) == big ? QStringLiteral("big ok")
                                               : QStringLiteral("big differs"));
    // An empty string is stored as a value, not as a removal: the next read gives value: with
    // nothing after it.
    co_await store.write(key, QString());
    seen << show(co_await store.read(key));
    co_await store.remove(key);
    seen << show(co_await store.read(key));
    co_await store.remove(key); // deleting a missing item is fine
    seen << QStringLiteral("removed twice");
    co_return seen;
}

// Maps each SecureStoreError kind to a fixed word so tests compare strings; only Failed carries
// the error's text, and other exceptions pass through.
QCoro::Task<QString> kindOfRead(SecureStore store, QString key) {
    try {
        co_await store.read(key);
        co_return QStringLiteral("ok");
    } catch (const SecureStoreError& e) {
        switch (e.kind()) {
        case SecureStoreError::Kind::Unavailable:
            co_return QStringLiteral("unavailable");
        case SecureStoreError::Kind::TimedOut:
            co_return QStringLiteral("timed out");
        case SecureStoreError::Kind::AccessDenied:
            co_return QStringLiteral("denied");
        case SecureStoreError::Kind::Failed:
            co_return QStringLiteral("failed: ") + e.userText();
        }
    }
    // Reached only when the error's kind is none of the four handled cases.
    co_return QString();
}

} // namespace

TEST(SecureStore, WritesReadsReplacesAndDeletesItems) {
    const QStringList seen =
        test::runTask(roundTrip(SecureStore(), uniqueKey("olvane.accounts.v1")));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("absent"), QStringLiteral("value:first"),
                                 QStringLiteral("big ok"), QStringLiteral("value:"),
                                 QStringLiteral("absent"), QStringLiteral("removed twice")}));
}

TEST(SecureStore, ServicesKeepTheirItemsApart) {
    const QString key = uniqueKey("gmail.clientSecret");
    // The same key under two service names: b must not see the item written through a.
    SecureStore a(QStringLiteral("WrenlowTestA")), b(QStringLiteral("WrenlowTestB"));
    test::runTask(a.write(key, QStringLiteral("s3cret")));
    EXPECT_EQ(test::runTask(b.read(key)), std::nullopt);
    EXPECT_EQ(test::runTask(a.read(key)), std::optional<QString>(QStringLiteral("s3cret")));
    test::runTask(a.remove(key));
}

TEST(SecureStore, AnUnansweredCallEndsWithATimeOutAndLaterCallsStillWork) {
    // A keyring answer takes tens of milliseconds; one millisecond is never enough.
    EXPECT_EQ(
        test::runTask(kindOfRead(SecureStore(QStringLiteral("Wrenlow"), 1ms), uniqueKey("t"))),
        QStringLiteral("timed out"));
    // A fresh store with the default time-out, on a new key, must still read normally after the
    // timed-out call.
    EXPECT_EQ(test::runTask(kindOfRead(SecureStore(), uniqueKey("t"))), QStringLiteral("ok"));
}

// Child side of the next test: runs only when the parent asks for it.
TEST(SecureStoreChild, ReportsTheOutcomeOfOneRead) {
    // Without this variable the test skips, so a normal run does nothing here; only the parent
    // test sets it.
    if (qEnvironmentVariableIsEmpty("WRENLOW_SECURE_STORE_CHILD")) {
        GTEST_SKIP()
            << "runs only as the child of SecureStore.NoSecretServiceGivesUnavailableNotAHang";
    }
    // The runner's 40 s limit is above the store's 20 s time-out, so a hang would end as timed out
    // rather than as a runner failure.
    const QString kind = test::runTask(kindOfRead(SecureStore(QStringLiteral("Wrenlow"), 20s),
                                                  QStringLiteral("olvane.accounts.v1")),
                                       40000);
    // Flushed at once so the line is out before the process ends; the parent reads only the
    // child's standard output.
    std::printf("OUTCOME=%s\n", kind.toUtf8().constData());
    std::fflush(stdout);
}

TEST(SecureStore, NoSecretServiceGivesUnavailableNotAHang) {
    // A process whose session bus does not exist (no bus, no display): the store must say
    // so at once, well inside its own time-out, and never fall back to a clear-text file.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WRENLOW_SECURE_STORE_CHILD"), QStringLiteral("1"));
    // Points the session bus at a socket path that cannot exist, so connecting fails.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/wrenlow-bus"));
    // DISPLAY goes too, matching a session with neither bus nor display.
    env.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(env);
    // Runs this same test binary again, filtered to the child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SecureStoreChild.*")});
    // Allows 60 s, more than the child's own 40 s run limit.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("OUTCOME=unavailable"))) << out.toStdString();
}
