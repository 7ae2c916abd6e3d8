/*
 * Exercises toasts shown over a content widget. showToast creates a ToastWidget for the given
 * parent, currentToast returns the one now showing, and ToastOptions choose an action button, the
 * error look and the icon. The tests check the duration, width and icon for each case, placement
 * at the bottom centre of the window, and replacement of an earlier toast. They also cover a
 * single run of the action, two-line elision and leaving when the time is up. Deletions land on a
 * later turn of the event loop, so those checks poll with waitUntil.
 */
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/toast_widget.h"
#include "support/async_test.h"
#include "widget_test_support.h"

#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace wrenlow::app;
using wrenlow::test::waitUntil;

namespace {

// Only the error flag is set; the other fields keep their defaults.
ToastOptions errorOptions() {
    ToastOptions options;
    options.error = true;
    return options;
}

// The fixture is a shown 900×640 window with a content child covering it; toasts are shown on
// `content`, but the geometry checks measure them against `window`.
class Toasts : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 640);
        window.show();
        content = new QWidget(&window);
        content->setGeometry(0, 0, 900, 640);
        content->show();
    }
    // Null when no toast is current.
    ToastWidget* current() { return qobject_cast<ToastWidget*>(currentToast(content)); }

    QWidget window;
    QWidget* content = nullptr;
};

} // namespace

TEST_F(Toasts, DurationWidthAndIconByCase) {
    struct Case {
        const char* what;
        ToastOptions options;
        int durationMs;
        int width;
        IconKind icon;
    };
    // The brace order is action label, error flag, icon, then callback. An action raises the
    // duration from 1800 to 6000 ms and the width from 250 to 340, while error gives 3500 ms and
    // 420 with or without an action. A given icon replaces the check circle.
    const QList<Case> cases{
        {"plain", {}, 1800, 250, IconKind::checkCircle},
        {"with action",
         {QStringLiteral("Undo"), false, std::nullopt,
          [] {
          }},
         6000,
         340,
         IconKind::checkCircle},
        {"error", {QString(), true, std::nullopt, {}}, 3500, 420, IconKind::error},
        {"error with action",
         {QStringLiteral("Retry"), true, std::nullopt,
          [] {
          }},
         3500,
         420,
         IconKind::error},
        {"own icon", {QString(), false, IconKind::trash, {}}, 1800, 250, IconKind::trash},
    };
    for (const Case& c : cases) {
        showToast(content, QStringLiteral("Archived"), c.options);
        ToastWidget* toast = current();
        ASSERT_NE(toast, nullptr) << c.what;
        EXPECT_EQ(toast->durationMs(), c.durationMs) << c.what;
        EXPECT_EQ(toast->width(), c.width) << c.what;
        EXPECT_EQ(toast->iconKind(), c.icon) << c.what;
        EXPECT_EQ(toast->actionButton() != nullptr, !c.options.actionLabel.isEmpty()) << c.what;
        // Bottom centre of the window.
        EXPECT_EQ(toast->x() * 2 + toast->width(), window.width()) << c.what;
        // geometry().bottom() is the last pixel row, hence the +1.
        EXPECT_EQ(toast->geometry().bottom() + 1, window.height() - ToastWidget::bottomMargin)
            << c.what;
        EXPECT_EQ(toast->accessibleName(), QStringLiteral("Archived")) << c.what;
    }
}

TEST_F(Toasts, ASecondToastReplacesTheFirstAtOnce) {
    showToast(content, QStringLiteral("Archived"));
    // QPointer goes null when the widget is deleted, so the later checks stay valid.
    QPointer<ToastWidget> first = current();
    ASSERT_TRUE(first);
    showToast(content, QStringLiteral("Moved to Trash"), errorOptions());
    QPointer<ToastWidget> second = current();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    // Gone without a fade: hidden now, deleted on the next turn of the loop.
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(second->message(), QStringLiteral("Moved to Trash"));
    // Only the second toast is left among the window's children.
    EXPECT_EQ(window.findChildren<ToastWidget*>().size(), 1);
}

TEST_F(Toasts, ActionRunsOnceAndDismisses) {
    int runs = 0;
    // The brace list fills ToastOptions with a label and a callback that counts its runs.
    showToast(content, QStringLiteral("Conversation archived"),
              {QStringLiteral("Undo"), false, std::nullopt, [&] {
                   ++runs;
               }});
    QPointer<ToastWidget> toast = current();
    ASSERT_TRUE(toast);
    QPushButton* action = toast->actionButton();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Undo"));
    EXPECT_EQ(wrenlow::test::findByAccessibleName(&window, QStringLiteral("Undo")), action);
    wrenlow::test::clickCentre(action);
    EXPECT_EQ(runs, 1);
    // The click dismisses at once: there is no current toast even before the widget is deleted.
    EXPECT_EQ(current(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return toast.isNull(); }));
    // Checked again after deletion, to show that the teardown does not run the action a second
    // time.
    EXPECT_EQ(runs, 1);
}

TEST_F(Toasts, LongMessagesTakeTwoLinesAndAnEllipsis) {
    const QString longText = QStringLiteral(
        "Send failed: the server closed the connection while the message was being delivered, "
        "and it will be tried again when the connection is back");
    showToast(content, longText, errorOptions());
    ToastWidget* toast = current();
    ASSERT_NE(toast, nullptr);
    const QStringList lines = toast->shownLines();
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the horizontal ellipsis; the first line must be an unaltered prefix of the
    // message.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_TRUE(longText.startsWith(lines[0]));
    // The full text stays available to assistive technology.
    EXPECT_EQ(toast->accessibleName(), longText);

    // A short message replaces the long one and is shown as a single line with no ellipsis.
    showToast(content, QStringLiteral("Saved"));
    EXPECT_EQ(current()->shownLines(), QStringList{QStringLiteral("Saved")});
}

TEST_F(Toasts, LeavesByItselfWhenItsTimeIsUp) {
    showToast(content, QStringLiteral("Copied"));
    QPointer<ToastWidget> toast = current();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    // A plain toast lasts 1800 ms according to the table above, and the 5000 ms limit leaves slack
    // for it to go.
    EXPECT_TRUE(waitUntil([&] { return toast.isNull(); }, 5000));
    EXPECT_EQ(currentToast(content), nullptr);
}
