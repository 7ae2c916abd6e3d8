// A window process is killed with SIGKILL while the user types into an open composer. The next
// start finds the draft with everything typed up to its last save: nothing older is lost, also
// when the typing never paused long enough for the quiet-time save.

#include "app/services/compose_persistence/compose_persistence.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/text_printing.h"
#include "support/store_world.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace wrenlow::test;

namespace {

constexpr int kWaitMs = 60000;
const char* const kChildDir = "WRENLOW_COMPOSER_CRASH_DIR";
const char* const kChildService = "WRENLOW_COMPOSER_CRASH_SERVICE";

// What the child types: numbered words, so any prefix can be told from any other.
QString typedText(int words) {
    QString text;
    for (int i = 0; i < words; ++i) {
        text += QStringLiteral("w%1 ").arg(i);
    }
    return text;
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

} // namespace

// The process that gets killed: it runs only when ComposerCrashTest starts it.
TEST(ComposerCrashChild, TypesUntilKilled) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child process of ComposerCrashTest";
    }
    auto store = std::make_unique<MailStore>(
        StoreWorld::optionsAt(dir, qEnvironmentVariable(kChildService)));
    runTask(store->init(), kWaitMs);
    ASSERT_EQ(store->accountRecords().size(), 1);

    Olv olv;
    QWidget window;
    window.resize(800, 760);
    auto* composer = new Composer(*store, olv, ComposeRequest{}, &window);
    composer->resize(window.size());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !composer->session().preparing(); }, kWaitMs));
    const QString draftId = composer->session().draftId();

    // Every save that reached the disk is reported with the length it saved.
    QObject::connect(store.get(), &MailStore::changed, [&] {
        for (const SavedDraft& draft : store->drafts()) {
            if (draft.id == draftId) {
                writeAtomically(dir + QStringLiteral("/saved"),
                                QByteArray::number(draft.body.size()));
            }
        }
    });

    // One key every 20 ms, never pausing: the quiet-time save never comes.
    const QString text = typedText(5000);
    ComposeBodyEdit* body = composer->bodyEdit();
    body->setFocus();
    for (const QChar c : text) {
        QTest::keyClicks(body, QString(c));
        waitUntil([] { return false; }, 20);
    }
    FAIL() << "typed everything without being killed";
}

TEST(ComposerCrashTest, TheDraftKeepsWhatWasSavedBeforeSigkill) {
    StoreWorld world;
    world.seed({offlineAccount(QStringLiteral("crashing"))});

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDir), world.dir.path());
    env.insert(QString::fromLatin1(kChildService), world.service);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ComposerCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted());

    // Let at least two saves land while the typing goes on, then kill it mid-word.
    const QString savedFile = world.dir.filePath(QStringLiteral("saved"));
    auto savedLength = [&] {
        QFile file(savedFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toInt() : 0;
    };
    int firstSave = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            firstSave = savedLength();
            return firstSave > 0;
        },
        kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return savedLength() > firstSave; }, kWaitMs))
        << "continuous typing must be saved more than once";
    waitUntil([] { return false; }, 1300);
    const int lastReported = savedLength();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    const int reportedAtKill = qMax(lastReported, savedLength());

    // The next start.
    ComposePersistence disk(world.dir.filePath(QStringLiteral("support")));
    const ComposeSnapshot snapshot = runTask(disk.load());
    ASSERT_EQ(snapshot.drafts.size(), 1);
    const SavedDraft draft = snapshot.drafts.first();
    EXPECT_EQ(draft.accountId, QStringLiteral("crashing"));
    EXPECT_GE(draft.body.size(), reportedAtKill) << "a save that had landed was lost";
    EXPECT_TRUE(typedText(5000).startsWith(draft.body)) << "the draft is not what was typed";

    // Reopened, the composer shows those words.
    auto store = world.make();
    runTask(store->init(), kWaitMs);
    ASSERT_EQ(store->drafts().size(), 1);
    Olv olv;
    ComposeRequest request;
    request.draft = store->drafts().first();
    Composer composer(*store, olv, request);
    ASSERT_TRUE(waitUntil([&] { return !composer.session().preparing(); }, kWaitMs));
    EXPECT_EQ(composer.bodyEdit()->toPlainText(), draft.body);
    EXPECT_EQ(composer.session().draftId(), draft.id);
}
