// Back inputs and the native "back": the region dispatches with its fallback, a registration
// without; the window channel answers only "back" and is handed over on a rebuild. And the
// right-pane modal frame that the HTML reader opens in.
#include "app/theme/olv.h"
#include "app/ui/back_navigation/app_back_region.h"
#include "app/ui/back_navigation/app_back_registration.h"
#include "app/ui/back_navigation/right_pane_modal_frame.h"
#include "platform/engine/engine.h"
#include "platform/engine/engine_errors.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace wrenlow::app {
namespace {

using test::runTask;
using test::waitUntil;

// Builds a root with a "list" label in the top half and a page in the bottom half holding a
// "conversation" label. The region wraps the root with a logging fallback whose answer is
// fallbackAnswer, and the page gets its own registration that always declines. Both use the
// fixture's dispatcher.
struct Fixture {
    AppBackDispatcher dispatcher;
    QStringList log;
    bool fallbackAnswer = true;
    std::unique_ptr<AppBackRegion> region;
    QWidget* page = nullptr; // a child with its own registration
    QWidget* inPage = nullptr;
    QWidget* outside = nullptr;

    Fixture() {
        auto* root = new QWidget;
        outside = new QLabel(QStringLiteral("list"), root);
        outside->setGeometry(0, 0, 200, 100);
        page = new QWidget(root);
        page->setGeometry(0, 100, 200, 100);
        inPage = new QLabel(QStringLiteral("conversation"), page);
        inPage->setGeometry(0, 0, 200, 100);
        region = std::make_unique<AppBackRegion>(root, AppBackDispatcher::immediate([this] {
                                                     log.append(QStringLiteral("fallback"));
                                                     return fallbackAnswer;
                                                 }),
                                                 dispatcher);
        // Parented to the page, which is how the later findChild finds it and how deleting it ends
        // the registration.
        new AppBackRegistration(page, AppBackDispatcher::immediate([this] {
                                    log.append(QStringLiteral("page"));
                                    return false;
                                }),
                                dispatcher);
        region->resize(200, 200);
        region->show();
    }
};

TEST(BackInput, KeysAndTheMouseBackButtonDispatchThroughTheNearestRegistration) {
    Fixture f;
    // Outside the page: the region's dispatch (handlers, then its fallback).
    QTest::keyClick(f.outside, Qt::Key_Back);
    // Outside the page the region dispatches: the page's handler is asked and declines, then the
    // fallback runs, two log entries.
    ASSERT_TRUE(waitUntil([&] { return f.log.size() == 2; }));
    EXPECT_EQ(f.log, QStringList({QStringLiteral("page"), QStringLiteral("fallback")}));
    f.log.clear();
    // The mouse back button, press then release, dispatches the same way as the key.
    QTest::mousePress(f.outside, Qt::BackButton, {}, QPoint(10, 10));
    QTest::mouseRelease(f.outside, Qt::BackButton, {}, QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return f.log.size() == 2; }));
    f.log.clear();

    // Inside the page: its registration dispatches without the fallback.
    QTest::mousePress(f.inPage, Qt::BackButton, {}, QPoint(10, 10));
    QTest::mouseRelease(f.inPage, Qt::BackButton, {}, QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return !f.log.isEmpty(); }));
    // A short extra wait lets any late fallback entry arrive before checking that only "page" was
    // logged.
    QTest::qWait(20);
    EXPECT_EQ(f.log, QStringList{QStringLiteral("page")});
    f.log.clear();

    // Other keys and buttons are left alone.
    QTest::keyClick(f.inPage, Qt::Key_Left, Qt::AltModifier);
    QTest::mouseClick(f.outside, Qt::LeftButton);
    QTest::mousePress(f.outside, Qt::ForwardButton, {}, QPoint(5, 5));
    QTest::mouseRelease(f.outside, Qt::ForwardButton, {}, QPoint(5, 5));
    QTest::qWait(20);
    EXPECT_TRUE(f.log.isEmpty());

    // Once the page's registration is gone, a press inside the page reaches the region.
    delete f.page->findChild<AppBackRegistration*>();
    QTest::keyClick(f.inPage, Qt::Key_Back);
    ASSERT_TRUE(waitUntil([&] { return !f.log.isEmpty(); }));
    QTest::qWait(20);
    // The page's handler left the dispatcher with its registration, so only the region's fallback
    // is logged.
    EXPECT_EQ(f.log, QStringList{QStringLiteral("fallback")});
}

TEST(BackRegion, AnswersTheNativeBackAndHandsTheChannelToTheNextRegion) {
    platform::Engine engine(7);
    const platform::MethodChannel native(engine.hostMessenger(),
                                         QString::fromLatin1(AppBackRegion::channelName));
    auto first = std::make_unique<Fixture>();
    first->region->attachEngine(&engine);
    // The native "back" call answers with the region's dispatch result, here true from the
    // fallback.
    EXPECT_EQ(runTask(native.invokeMethod(QStringLiteral("back"))), QVariant(true));
    EXPECT_EQ(first->log, QStringList({QStringLiteral("page"), QStringLiteral("fallback")}));
    first->fallbackAnswer = false;
    // With the fallback declining too, the whole dispatch answers false.
    EXPECT_EQ(runTask(native.invokeMethod(QStringLiteral("back"))), QVariant(false));
    // Any method other than "back" is rejected as a missing plugin.
    EXPECT_THROW(runTask(native.invokeMethod(QStringLiteral("focus"))),
                 platform::MissingPluginException);

    // A rebuilt window makes its new region before the old one goes.
    auto second = std::make_unique<Fixture>();
    second->region->attachEngine(&engine);
    // Destroying the older region after the newer one attached leaves the channel with the newer
    // one.
    first.reset();
    EXPECT_EQ(runTask(native.invokeMethod(QStringLiteral("back"))), QVariant(true));
    EXPECT_EQ(second->log, QStringList({QStringLiteral("page"), QStringLiteral("fallback")}));
    second.reset();
    // With no region left on the channel, even "back" finds no handler.
    EXPECT_THROW(runTask(native.invokeMethod(QStringLiteral("back"))),
                 platform::MissingPluginException);
}

// The frame's builder receives the close function and returns the content widget; closes counts
// close notifications, source is where the frame opened from and preferred is the content's wanted
// height. The frame covers the window's right 700 pixels.
struct FrameFixture {
    Olv olv;
    QWidget window;
    int closes = 0;
    QPointer<RightPaneModalFrame> frame;
    QPointer<QWidget> content;

    explicit FrameFixture(std::optional<QRectF> source = std::nullopt, qreal preferred = 500) {
        window.resize(1000, 800);
        frame = new RightPaneModalFrame(
            olv,
            [this](std::function<void()> close) {
                auto* label = new QLabel(QStringLiteral("reader"));
                content = label;
                closeAction = std::move(close);
                return label;
            },
            [this] { ++closes; }, source, preferred, &window);
        frame->setGeometry(300, 0, 700, 800);
        window.show();
    }
    std::function<void()> closeAction;

    bool opened() {
        // The opening animation has finished once animationValue reaches 1.0.
        return waitUntil([&] { return frame->animationValue() >= 1.0; });
    }
};

TEST(RightPaneModalFrame, SizesTheSurfaceAndGrowsFromWhereItOpened) {
    // The surface is 34 in from each side, as wide as that, its height clamped to 320 … room.
    FrameFixture small(std::nullopt, 100);
    ASSERT_TRUE(small.opened());
    // Width 700 − 2 × 34 = 632; the preferred 100 is raised to 320, and (800 − 320) / 2 = 240
    // centres it vertically.
    EXPECT_EQ(small.frame->surfaceRect(), QRectF(34, 240, 632, 320));
    EXPECT_TRUE(small.content->isVisible());
    EXPECT_EQ(small.content->geometry(), QRect(34, 240, 632, 320));
    // Without a source rectangle the surface grows from its centre, alignment (0, 0).
    EXPECT_EQ(small.frame->scaleAlignment(), QPointF(0, 0));
    EXPECT_EQ(small.frame->accessibleName(), QStringLiteral("Right pane modal"));
    EXPECT_TRUE(small.frame->hasFocus() || small.frame->isAncestorOf(QApplication::focusWidget()));

    FrameFixture tall(std::nullopt, 5000);
    ASSERT_TRUE(tall.opened());
    // The preferred 5000 is capped at the room left, 800 − 2 × 34 = 732.
    EXPECT_EQ(tall.frame->surfaceRect().height(), 800 - 68);

    // Opened from a bubble at the window's (475, 200): the frame's left part, upper half.
    FrameFixture fromBubble(QRectF(450, 180, 50, 40), 400);
    ASSERT_TRUE(fromBubble.opened());
    // The bubble's centre is (475, 200) in the window; the frame starts at x = 300, so 175 / 700 ×
    // 2 − 1 = −0.5, and 200 / 800 × 2 − 1 = −0.5 vertically.
    EXPECT_NEAR(fromBubble.frame->scaleAlignment().x(), 175.0 / 700 * 2 - 1, 1e-9);
    EXPECT_NEAR(fromBubble.frame->scaleAlignment().y(), 200.0 / 800 * 2 - 1, 1e-9);
    // Far outside the frame: clamped.
    FrameFixture outside(QRectF(-900, 5000, 10, 10), 400);
    ASSERT_TRUE(outside.opened());
    // The centre (−895, 5005) lies far left of and far below the frame, so both coordinates clamp
    // to −1 and 1.
    EXPECT_EQ(outside.frame->scaleAlignment(), QPointF(-1, 1));
}

TEST(RightPaneModalFrame, ClosesOnceWhicheverWayItIsClosed) {
    // Each way runs on a fresh fixture and is tried twice in a row.
    const auto closedBy = [](const char* how, const std::function<void(FrameFixture&)>& act) {
        SCOPED_TRACE(how);
        FrameFixture f;
        ASSERT_TRUE(f.opened());
        act(f);
        act(f); // a second attempt while it closes changes nothing
        EXPECT_TRUE(f.frame->closing());
        ASSERT_TRUE(waitUntil([&] { return f.closes > 0; }));
        // Waiting one more animation length gives any second close notification time to appear
        // before checking for exactly one.
        QTest::qWait(RightPaneModalFrame::animationMs);
        EXPECT_EQ(f.closes, 1);
    };
    closedBy("scrim", [](FrameFixture& f) {
        // (10, 10) lies in the 34-pixel scrim margin, outside the surface.
        QTest::mouseClick(f.frame, Qt::LeftButton, {}, QPoint(10, 10));
    });
    closedBy("escape", [](FrameFixture& f) { QTest::keyClick(f.frame, Qt::Key_Escape); });
    closedBy("builder's close", [](FrameFixture& f) { f.closeAction(); });
    // The frame registers with the global dispatcher instance, so that instance's dispatch closes
    // it.
    closedBy("back",
             [](FrameFixture&) { EXPECT_TRUE(runTask(AppBackDispatcher::instance().dispatch())); });

    // A click on the surface itself does not close it.
    FrameFixture f;
    ASSERT_TRUE(f.opened());
    // (40, 400) falls inside the surface, which spans 34 to 666 across and 240 to 560 down.
    QTest::mouseClick(f.frame, Qt::LeftButton, {}, QPoint(40, 400));
    QTest::qWait(50);
    EXPECT_FALSE(f.frame->closing());
    EXPECT_EQ(f.closes, 0);
}

TEST(RightPaneModalFrame, TheReaderIsTheNewestBackHandler) {
    AppBackDispatcher& dispatcher = AppBackDispatcher::instance();
    QStringList log;
    QWidget conversation;
    // Registered without a dispatcher argument, yet it is reached through instance() below.
    new AppBackRegistration(&conversation, AppBackDispatcher::immediate([&log] {
        log.append(QStringLiteral("conversation"));
        return true;
    }));
    FrameFixture reader;
    ASSERT_TRUE(reader.opened());
    // The reader registered later, so it is asked first, takes the press and closes; the
    // conversation's handler is not asked.
    EXPECT_TRUE(runTask(dispatcher.dispatch()));
    EXPECT_TRUE(log.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return reader.closes == 1; }));
    delete reader.frame; // the reader is gone; its handler with it
    EXPECT_TRUE(runTask(dispatcher.dispatch()));
    // With the reader deleted, the next press reaches the conversation's handler.
    EXPECT_EQ(log, QStringList{QStringLiteral("conversation")});
}

} // namespace
} // namespace wrenlow::app
