/*
 * Starts the built program with the offscreen platform and waits for its "main window shown" line
 * on standard error. It then sends SIGTERM and expects a normal exit with code 0. Unlike the
 * single-instance tests, it keeps the real environment's home and XDG folders.
 */
#include "support/async_test.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using wrenlow::test::waitUntil;

// Starts the built program without a display and stops it the way a session manager does.
TEST(WrenlowProgram, ShowsItsWindowAndQuitsCleanlyOnSigterm) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    QByteArray errors;
    // Connected before start so no early standard error output is lost.
    QObject::connect(&program, &QProcess::readyReadStandardError,
                     [&] { errors += program.readAllStandardError(); });
    program.start(QStringLiteral(WRENLOW_BINARY_DIR "/host/Wrenlow"), {});
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    EXPECT_TRUE(waitUntil([&] { return errors.contains("wrenlow: main window shown"); }, 60000))
        << errors.constData();
    ASSERT_EQ(program.state(), QProcess::Running) << errors.constData();

    // On Unix terminate() sends SIGTERM. A death by the signal itself would give CrashExit, so
    // NormalExit with 0 means the program caught the signal and quit on its own path.
    program.terminate(); // SIGTERM
    EXPECT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.constData();
    EXPECT_EQ(program.exitCode(), 0) << errors.constData();
    // Only if the program ignored SIGTERM: kill it so it does not outlive the test.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}

} // namespace
