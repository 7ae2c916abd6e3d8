// When the draft timer saves: once, 700 ms after the last change; never while suppressed; and
// no later than the ceiling while changes never pause.

#include "app/ui/composer/draft_autosave.h"
#include "app/ui/composer/text_printing.h"
#include "support/async_test.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using namespace std::chrono_literals;

namespace {

// Spins the event loop for `ms`.
void spin(int ms) {
    test::waitUntil([] { return false; }, ms);
}

} // namespace

TEST(DraftAutosave, SavesOnce700MillisecondsAfterTheLastChange) {
    QElapsedTimer clock;
    qint64 savedAt = -1;
    int saves = 0;
    DraftAutosave autosave([&] {
        ++saves;
        savedAt = clock.elapsed();
    });
    clock.start();
    qint64 lastChange = 0;
    for (int key = 0; key < 5; ++key) {
        autosave.changed();
        lastChange = clock.elapsed();
        spin(100);
    }
    ASSERT_TRUE(test::waitUntil([&] { return saves > 0; }, 5000));
    spin(900); // nothing more follows
    EXPECT_EQ(saves, 1);
    EXPECT_GE(savedAt - lastChange, 690) << "saved before the pause was over";
    EXPECT_FALSE(autosave.pending());
}

TEST(DraftAutosave, IgnoresChangesWhileSuppressed) {
    int saves = 0;
    DraftAutosave autosave([&] { ++saves; }, nullptr, 50ms, 200ms);
    autosave.setSuppressed(true);
    autosave.changed();
    EXPECT_FALSE(autosave.pending());
    spin(300);
    EXPECT_EQ(saves, 0);

    autosave.setSuppressed(false);
    autosave.changed();
    EXPECT_TRUE(autosave.pending());
    autosave.cancel();
    spin(300);
    EXPECT_EQ(saves, 0) << "a cancelled save does not run";
}

TEST(DraftAutosave, ContinuousTypingIsSavedByTheCeiling) {
    QElapsedTimer clock;
    QList<qint64> savedAt;
    DraftAutosave autosave([&] { savedAt.append(clock.elapsed()); }, nullptr, 300ms, 1000ms);
    clock.start();
    // A key every 50 ms for 2.6 s never leaves the 300 ms pause.
    while (clock.elapsed() < 2600) {
        autosave.changed();
        spin(50);
    }
    ASSERT_GE(savedAt.size(), 2) << "typing without a pause must still be saved";
    EXPECT_GE(savedAt.first(), 950);
    for (qsizetype i = 1; i < savedAt.size(); ++i) {
        EXPECT_GE(savedAt.at(i) - savedAt.at(i - 1), 950);
    }
}
