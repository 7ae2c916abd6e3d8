/*
 * Exercises the shared widget building blocks inside a shown, active TestRoot window: each widget
 * goes into one vertical layout through add, and the checks cover fixed sizes, accessible names
 * and press actions, mouse and keyboard activation, and painting. picture grabs a widget's current
 * look, so a state change is detected as any difference from an earlier image. The last test
 * switches the theme and checks that widgets, typed text and an open overlay survive while only
 * colours change behind a cross-fade.
 */
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/building_blocks.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/window_context.h"
#include "support/async_test.h"
#include "test_root.h"
#include "widget_test_support.h"

#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace wrenlow::app;
using wrenlow::test::clickCentre;
using wrenlow::test::findByAccessibleName;
using wrenlow::test::TestRoot;
using wrenlow::test::waitUntil;

namespace {

class Blocks : public ::testing::Test {
protected:
    // The window is made active so focus and key events reach its widgets; the layout is installed
    // on the widget that window.screen() returns.
    void SetUp() override {
        window.resize(600, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        column = new QVBoxLayout(window.screen());
    }
    // addWidget reparents the widget to the layout's owner, so the window deletes it; the typed
    // return keeps the concrete class for the test.
    template <typename W> W* add(W* widget) {
        column->addWidget(widget);
        widget->show();
        return widget;
    }

    TestRoot window;
    QVBoxLayout* column = nullptr;
};

QImage picture(QWidget* widget) {
    return widget->grab().toImage();
}

} // namespace

TEST_F(Blocks, IconButtonsBySize) {
    int runs = 0;
    auto* toolbar =
        add(new ToolbarButton(IconKind::archive, QStringLiteral("Archive"), [&] { ++runs; }));
    auto* chrome = add(
        new ChromeIconButton(IconKind::sidebar, QStringLiteral("Hide sidebar"), [&] { ++runs; }));
    auto* header = add(new SheetHeader(
        QStringLiteral("Folders"), [&] { ++runs; }, [&] { ++runs; }));
    EXPECT_EQ(toolbar->size(), QSize(30, 30));
    EXPECT_EQ(chrome->size(), QSize(26, 26));
    EXPECT_EQ(header->height(), 75);
    ASSERT_NE(header->backButton(), nullptr);
    EXPECT_EQ(header->backButton()->size(), QSize(30, 30));
    EXPECT_EQ(header->closeButton()->size(), QSize(30, 30));
    EXPECT_EQ(SheetHeader(QStringLiteral("No back")).backButton(), nullptr);

    // Named by their tooltips, found and pressed through accessibility.
    for (const char* name : {"Archive", "Hide sidebar", "Back", "Close"}) {
        QWidget* button = findByAccessibleName(&window, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        EXPECT_EQ(iface->role(), QAccessible::Button) << name;
        ASSERT_NE(iface->actionInterface(), nullptr) << name;
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    // The four press actions run the toolbar, chrome, back and close callbacks once each, 4; the
    // click at (25, 25) is the last pixel inside the 26 px chrome button, making 6.
    EXPECT_EQ(runs, 4);
    clickCentre(toolbar);
    QTest::mouseClick(chrome, Qt::LeftButton, Qt::NoModifier, QPoint(25, 25));
    EXPECT_EQ(runs, 6);
    // A press that leaves the button before release does nothing.
    QTest::mousePress(toolbar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // x = 60 lies outside the 30 px button, so the release counts as leaving it.
    QTest::mouseRelease(toolbar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    EXPECT_EQ(runs, 6);
}

TEST_F(Blocks, ToolbarButtonStates) {
    int runs = 0;
    auto* button =
        add(new ToolbarButton(IconKind::refresh, QStringLiteral("Refresh"), [&] { ++runs; }));
    const QImage normal = picture(button);

    button->setBusy(true);
    const QImage busy = picture(button);
    clickCentre(button);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(runs, 0) << "busy buttons do not react";
    EXPECT_NE(busy, normal);
    button->setBusy(false);
    clickCentre(button);
    EXPECT_EQ(runs, 1);

    button->setHighlighted(true);
    EXPECT_NE(picture(button), normal);
    button->setHighlighted(false);

    auto* idle = add(new ToolbarButton(IconKind::refresh, QStringLiteral("Refresh"), {}));
    EXPECT_NE(picture(idle), normal) << "without an action it is drawn faded";
    clickCentre(idle); // nothing to run, nothing breaks

    // Keyboard: reachable with Tab, shows focus, Enter and Space press it.
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_NE(picture(button), normal);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Space);
    // One click after setBusy(false) plus Return and Space give 3.
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
}

TEST_F(Blocks, TooltipAppearsAfterAPause) {
    auto* button = add(new ToolbarButton(IconKind::trash, QStringLiteral("Delete"), [] {}));
    // Hides any tooltip left from an earlier test, so the first check sees only this button's.
    QToolTip::hideText();
    // The enter event is sent straight to the button; the tooltip must then appear within 3 s, not
    // at once.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), button->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(button, &enter);
    EXPECT_FALSE(QToolTip::isVisible()) << "not at once";
    EXPECT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, 3000));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Delete"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }, 3000));
}

TEST_F(Blocks, GroupDrawsOneFrameWithDividers) {
    auto* first = new ToolbarButton(IconKind::reply, QStringLiteral("Reply"), [] {});
    auto* second = new ToolbarButton(IconKind::replyAll, QStringLiteral("Reply all"), [] {});
    auto* third = new ToolbarButton(IconKind::forward, QStringLiteral("Forward"), [] {});
    EXPECT_TRUE(first->isFramed());
    // The group lays the three buttons side by side, 3 × 30 = 90 wide, and turns off their own
    // frames; AlignLeft keeps it at its size hint instead of stretching across the window.
    auto* group = new ToolbarButtonGroup({first, second, third});
    column->addWidget(group, 0, Qt::AlignLeft);
    group->show();
    EXPECT_EQ(group->sizeHint(), QSize(90, 30));
    ASSERT_TRUE(waitUntil([&] { return group->size() == QSize(90, 30); }));
    EXPECT_FALSE(first->isFramed());
    EXPECT_EQ(second->geometry(), QRect(30, 0, 30, 30));

    // The divider is painted between the buttons, not at the frame's ends.
    const Olv& olv = olvOf(group);
    QImage image(group->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(olv.surfaceOpaque());
    // Rendered over the opaque surface colour so pixels compare as solid colours; x = 30 is the
    // boundary between the first and second buttons, and at y = 2 the divider is not drawn.
    group->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QColor onDivider = image.pixelColor(30, 15);
    const QColor inButton = image.pixelColor(15, 15);
    EXPECT_NE(onDivider, inButton);
    EXPECT_EQ(image.pixelColor(30, 2), image.pixelColor(29, 2)) << "dividers are inset";
}

TEST_F(Blocks, RowsCardsAndLabels) {
    int clicks = 0;
    auto* row = new HoverRow([&] { ++clicks; });
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->addWidget(new QLabel(QStringLiteral("Signature")));
    rowLayout->addWidget(new QLabel(QStringLiteral("None")));
    row->setFixedHeight(40);
    auto* card = add(new GroupCard);
    card->addRow(row);
    auto* second = new HoverRow([] {});
    second->setFixedHeight(40);
    card->addRow(second);
    // Waits for the layout to place the second row below the first before clicking.
    ASSERT_TRUE(waitUntil([&] { return row->isVisible() && second->y() > row->y(); }));

    // A click anywhere in the row runs it; it is named by its labels.
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(row->width() - 3, 20));
    EXPECT_EQ(clicks, 1);
    // The accessible name joins the row's label texts with a comma and a space.
    EXPECT_EQ(findByAccessibleName(&window, QStringLiteral("Signature, None")), row);
    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);

    // Selected rows take the selection colour.
    row->clearFocus();
    // Focus was cleared first so a focus ring does not count as the change; the check then waits
    // up to 2 s for the look to differ.
    const QImage plain = picture(row);
    row->setSelected(true);
    ASSERT_TRUE(waitUntil([&] { return picture(row) != plain; }, 2000));

    // One rule between the two rows, none above the first.
    const QImage cardImage = picture(card);
    // The rule sits on the second row's top edge and differs from the fill 10 px below; the first
    // row's top + 1 and top + 10 match, so nothing is drawn above it.
    const int boundary = second->geometry().top();
    const QColor rule = cardImage.pixelColor(card->width() / 2, boundary);
    const QColor fill = cardImage.pixelColor(card->width() / 2, boundary + 10);
    EXPECT_NE(rule, fill);
    EXPECT_EQ(cardImage.pixelColor(card->width() / 2, row->geometry().top() + 1),
              cardImage.pixelColor(card->width() / 2, row->geometry().top() + 10));

    auto* label = add(new SectionLabel(QStringLiteral("Accounts")));
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Accounts"));
    EXPECT_GT(label->sizeHint().width(), 40);

    auto* banner = add(new ErrorBanner(QStringLiteral("Connection lost")));
    EXPECT_EQ(findByAccessibleName(&window, QStringLiteral("Connection lost")), banner);
    // The accessible name follows setMessage, not only the constructor's text.
    banner->setMessage(QStringLiteral("Wrong password"));
    EXPECT_EQ(banner->message(), QStringLiteral("Wrong password"));
    EXPECT_EQ(banner->accessibleName(), QStringLiteral("Wrong password"));
}

TEST_F(Blocks, EmptyStateIsCentredAndNarrow) {
    auto* empty = add(new EmptyState(IconKind::inbox, QStringLiteral("No conversations"),
                                     QStringLiteral("New mail shows up here as it arrives.")));
    auto* plain = add(new EmptyState(IconKind::search, QStringLiteral("No results")));
    // Widened so the empty state is far wider than maxWidth; both labels must stay within maxWidth
    // with their centres within 2 px of the middle.
    window.resize(1200, 700);
    ASSERT_TRUE(waitUntil([&] { return empty->width() > 1000; }));
    const auto labels = empty->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    for (QLabel* label : labels) {
        EXPECT_LE(label->width(), EmptyState::maxWidth);
        const int middle = label->mapTo(empty, label->rect().center()).x();
        EXPECT_NEAR(middle, empty->width() / 2, 2);
    }
    EXPECT_EQ(empty->title(), QStringLiteral("No conversations"));
    EXPECT_EQ(empty->accessibleName(), QStringLiteral("No conversations"));
    const auto plainLabels = plain->findChildren<QLabel*>();
    EXPECT_FALSE(plainLabels.last()->isVisible()) << "no detail, no second line";
    plain->setDetail(QStringLiteral("Try other words."));
    EXPECT_TRUE(plainLabels.last()->isVisible());
}

TEST_F(Blocks, ThemeChangesRepaintInPlace) {
    auto* banner = add(new ErrorBanner(QStringLiteral("Connection lost")));
    auto* empty = add(new EmptyState(IconKind::inbox, QStringLiteral("No conversations")));
    const QImage light = picture(empty);
    auto* title = empty->findChildren<QLabel*>().first();
    const QColor lightText = title->palette().color(QPalette::WindowText);
    auto* field = add(new QLineEdit(QStringLiteral("Half-written reply")));
    field->setCursorPosition(4);
    QPointer<FamilyModal> overlay =
        showFamilyOverlay(&window, new QLabel(QStringLiteral("Spaces")), false, 300, 300);
    const QPointer<QWidget> screen = window.screen();

    window.olv().setTheme(WorkspaceTheme::byKey(QStringLiteral("Midnight")));
    // Restyled in place: nothing rebuilt, what was typed and opened is still there.
    QCoreApplication::processEvents();
    // buildCount stays 1 across the switch, and the QPointer checks would turn null had the screen
    // or the overlay been deleted.
    EXPECT_EQ(window.buildCount(), 1);
    EXPECT_EQ(window.screen(), screen.data());
    EXPECT_EQ(field->text(), QStringLiteral("Half-written reply"));
    EXPECT_EQ(field->cursorPosition(), 4);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isOpen());
    // The old look fades out over the new one, then the cover goes.
    EXPECT_NE(window.findChild<QLabel*>(QStringLiteral("themeCrossFade")), nullptr);
    EXPECT_TRUE(waitUntil(
        [&] { return window.findChild<QLabel*>(QStringLiteral("themeCrossFade")) == nullptr; }));
    // After the fade the title takes the new theme's textSecondary colour.
    EXPECT_NE(title->palette().color(QPalette::WindowText), lightText);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), window.olv().textSecondary());
    EXPECT_NE(picture(empty), light);
    EXPECT_TRUE(banner->isVisible());
}
