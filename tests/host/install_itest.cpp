/*
 * Integration tests that run tools/install against a private HOME inside a temporary directory.
 * They then check the installed files, the desktop entry, the default mailto: handler reported by
 * xdg-mime and the program's dynamic section. Finally they run --uninstall and require the HOME
 * listing to match its state before the install. Every command goes through run(), which applies
 * the reduced environment from environment() and appends its output to log_ for failure messages.
 * prefix_ is empty unless a test sets it before running the script.
 */
#include "support/async_test.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using wrenlow::test::waitUntil;

// Both paths come from compile-time definitions. Commands run with the source tree as their
// working directory, and the install script is given the build tree explicitly.
const QString kSource = QStringLiteral(WRENLOW_SOURCE_DIR);
const QString kBuild = QStringLiteral(WRENLOW_BINARY_DIR);

// Installs into a HOME of its own.
class InstallTest : public ::testing::Test {
protected:
    // dir_ is declared before home_, so it is constructed first and filePath can use it here.
    InstallTest() : home_(dir_.filePath(QStringLiteral("home"))) { QDir().mkpath(home_); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_);
        // XDG and desktop-session variables are removed so the script and xdg-mime resolve paths
        // only from the private HOME, not from the caller's session or settings.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                 "WRENLOW_INSTALL_PREFIX", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
            env.remove(QString::fromLatin1(name));
        }
        // WRENLOW_INSTALL_PREFIX is only set when a test chose a prefix, so the other tests get
        // the script's own default.
        if (!prefix_.isEmpty()) {
            env.insert(QStringLiteral("WRENLOW_INSTALL_PREFIX"), prefix_);
        }
        return env;
    }

    // Runs a command to its end; its output is kept for failure messages.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(kSource);
        // Merged channels let one readAll collect both stdout and stderr for the log.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // A command still running after 300000 ms is killed and reported as -1, and its output is
        // not added to the log.
        if (!process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        const QByteArray out = process.readAll();
        log_ += out;
        if (output) {
            *output = out;
        }
        // A crash also returns -1, so callers only see the real exit code of a normal exit.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Every file and folder below HOME, with the content of the files.
    QMap<QString, QByteArray> snapshot() const {
        // Keys are paths relative to HOME with a leading "/". Folders and files that cannot be
        // opened get "<dir>" as their content. The tests compare only the keys.
        QMap<QString, QByteArray> entries;
        QDirIterator it(home_,
                        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            entries.insert(path.mid(home_.size()),
                           it.fileInfo().isFile() && file.open(QIODevice::ReadOnly)
                               ? file.readAll()
                               : QByteArray("<dir>"));
        }
        return entries;
    }

    // Joins a path relative to the private HOME.
    QString path(const char* relative) const { return home_ + u'/' + QString::fromUtf8(relative); }

    // Removing the temporary directory at the end of each test also removes the HOME and
    // everything installed in it.
    QTemporaryDir dir_;
    QString home_;
    QString prefix_;
    QByteArray log_;
};

TEST_F(InstallTest, InstallsForTheUserAndUninstallLeavesNothing) {
    for (const char* tool : {"desktop-file-validate", "xdg-mime", "readelf"}) {
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is missing: run tools/setup";
    }
    // Taken before the install, so an uninstall must also remove any folder the install created.
    const auto before = snapshot();
    const QString install = kSource + QStringLiteral("/tools/install");
    ASSERT_EQ(run(install, {QStringLiteral("--build-dir"), kBuild}), 0) << log_.constData();

    const QString program = path(".local/lib/wrenlow/Wrenlow");
    const QString entry = path(".local/share/applications/wrenlow.desktop");
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(path(".local/lib/wrenlow/libwrenlow-app.so")));
    EXPECT_TRUE(QFileInfo::exists(path(".local/share/icons/hicolor/scalable/apps/wrenlow.svg")));
    ASSERT_EQ(run(QStringLiteral("desktop-file-validate"), {entry}), 0) << log_.constData();

    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The Exec line must hold the absolute installed path followed by the %U field code.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + program + QStringLiteral(" %U\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nTryExec=") + program + u'\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/mailto;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nCategories=Network;Email;\n")));

    QByteArray handler;
    ASSERT_EQ(run(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"),
                   QStringLiteral("x-scheme-handler/mailto")},
                  &handler),
              0);
    // xdg-mime prints the file name of the default desktop entry, followed by a newline that
    // trimmed removes.
    EXPECT_EQ(handler.trimmed(), QByteArray("wrenlow.desktop"));

    // The program finds its app library beside it, not in the build tree.
    QByteArray dynamic;
    ASSERT_EQ(run(QStringLiteral("readelf"), {QStringLiteral("-d"), program}, &dynamic), 0);
    // The dynamic section must search $ORIGIN, the program's own folder, and must not mention the
    // build directory.
    EXPECT_TRUE(dynamic.contains("[$ORIGIN]")) << dynamic.constData();
    EXPECT_FALSE(dynamic.contains(kBuild.toUtf8()));

    ASSERT_EQ(run(install, {QStringLiteral("--uninstall")}), 0) << log_.constData();
    EXPECT_EQ(snapshot().keys(), before.keys());
    // A second uninstall finds nothing to remove and must report failure.
    EXPECT_NE(run(install, {QStringLiteral("--uninstall")}), 0); // nothing left to remove
}

TEST_F(InstallTest, UninstallGivesMailtoLinksBackToTheFormerHandler) {
    // Another mail program handles mailto: links before.
    QDir().mkpath(path(".local/share/applications"));
    QDir().mkpath(path(".config"));
    QFile other(path(".local/share/applications/other-mail.desktop"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true %U\n"
                "MimeType=x-scheme-handler/mailto;\n");
    other.close();
    QFile list(path(".config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // The list names another program for mailto: and holds an unrelated text/html entry that must
    // survive.
    list.write("[Default Applications]\nx-scheme-handler/mailto=other-mail.desktop\n"
               "text/html=browser.desktop\n");
    list.close();
    // Taken after the other program's files exist, so they are part of the listing the uninstall
    // must restore.
    const auto before = snapshot();

    const QString install = kSource + QStringLiteral("/tools/install");
    ASSERT_EQ(run(install, {QStringLiteral("--build-dir"), kBuild}), 0) << log_.constData();
    QByteArray handler;
    run(QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"),
         QStringLiteral("x-scheme-handler/mailto")},
        &handler);
    EXPECT_EQ(handler.trimmed(), QByteArray("wrenlow.desktop"));

    ASSERT_EQ(run(install, {QStringLiteral("--uninstall")}), 0) << log_.constData();
    run(QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"),
         QStringLiteral("x-scheme-handler/mailto")},
        &handler);
    // After the uninstall, mailto: links go back to the program that held them before the install.
    EXPECT_EQ(handler.trimmed(), QByteArray("other-mail.desktop"));
    const auto after = snapshot();
    EXPECT_EQ(after.keys(), before.keys());
    // The list was closed after writing, so it can be reopened here to read what the uninstall
    // left.
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray kept = list.readAll();
    EXPECT_TRUE(kept.contains("text/html=browser.desktop")) << kept.constData();
    EXPECT_FALSE(kept.contains("wrenlow")) << kept.constData();
}

TEST_F(InstallTest, AProgramFolderWithReservedCharactersIsQuotedInTheEntry) {
    // The prefix lies inside HOME so the snapshot sees the installed files. It holds a space and
    // "$", both reserved in a desktop entry's Exec value.
    prefix_ = path("my programs $1");
    const auto before = snapshot();
    const QString install = kSource + QStringLiteral("/tools/install");
    ASSERT_EQ(run(install, {QStringLiteral("--build-dir"), kBuild}), 0) << log_.constData();
    const QString entry = path(".local/share/applications/wrenlow.desktop");
    ASSERT_EQ(run(QStringLiteral("desktop-file-validate"), {entry}), 0) << log_.constData();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Inside the quotes "$" is escaped with a backslash, which the file doubles.
    const QString quoted = path("my programs \\\\$1/lib/wrenlow/Wrenlow");
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + quoted + QStringLiteral("\" %U\n")))
        << text.toStdString();
    // On disk the folder keeps its raw "$"; only the entry escapes it.
    EXPECT_TRUE(QFileInfo(path("my programs $1/lib/wrenlow/Wrenlow")).isExecutable());

    ASSERT_EQ(run(install, {QStringLiteral("--uninstall")}), 0) << log_.constData();
    // The uninstall also removes the prefix folder itself.
    EXPECT_EQ(snapshot().keys(), before.keys());
}

} // namespace
