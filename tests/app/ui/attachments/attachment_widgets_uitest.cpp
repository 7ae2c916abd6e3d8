/*
 * Drives attachment widgets in a test window against a conversation test world: chips for a
 * picture and a document, the picture viewer reached either through the store or on a full-screen
 * page depending on window width, and the lightbox's own zoom, pan and close handling. The fixture
 * swaps the desktop file opener for a recorder, so opening a document only appends its path to
 * opened, and clears it again when the fixture goes. Chips read the message's attachment list, the
 * store receives the lightbox request, and written files are checked on disk for content and
 * permissions.
 */
#include "app/ui/attachments/attachment_actions.h"
#include "app/ui/attachments/attachment_chip.h"
#include "app/ui/attachments/lightbox.h"
#include "app/ui/conversation/conversation_world.h"
#include "app/ui/message_view/full_screen_page.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/toolbar_button.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace wrenlow::app {
namespace {

using test::ConversationWorld;
using test::TestWindow;
using test::waitUntil;

// Encodes a solid-colour image as PNG in memory; the 1600x1000 size used later is wider than the
// 900-wide window, so the lightbox has to scale it down.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A message with two attachments: a picture and a PDF-named file.
mail::MessagePtr withAttachments(const QByteArray& picture, const QByteArray& document) {
    // The document's file name begins with "../", so both the opened copy and the saved copy show
    // the cleaned name.
    const QByteArray raw =
        "From: Ann <ann@example.test>\r\nTo: acct-a@example.test\r\nSubject: Files\r\n"
        "Message-ID: <files@conv.test>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\n\r\nHere they are\r\n--b\r\n"
        "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"photo.png\"\r\n\r\n" +
        picture.toBase64() +
        "\r\n--b\r\nContent-Type: application/pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"../report.pdf\"\r\n\r\n" +
        document.toBase64() + "\r\n--b--\r\n";
    return mail::MimeMessage::parse(raw);
}

struct AttachmentWidgetsTest : ::testing::Test {
    ConversationWorld world;
    TestWindow window{900, 700};
    QStringList opened;

    AttachmentWidgetsTest() {
        // Records the path and reports success, so opening a document never launches another
        // program.
        setFileOpener([this](const QString& path) {
            opened.append(path);
            return true;
        });
    }
    // Clears the opener because the recorder captures this and would otherwise outlive the
    // fixture.
    ~AttachmentWidgetsTest() override { setFileOpener({}); }
};

TEST_F(AttachmentWidgetsTest, ChipsOpenPicturesInTheLightboxAndFilesPrivately) {
    const QByteArray picture = png(40, 30);
    const QByteArray document("%PDF-1.4 test document");
    const auto message = withAttachments(picture, document);
    const QList<AttachmentInfo> infos = attachmentsOf(*message);
    // Only the two attachments count; the plain-text body is not listed.
    ASSERT_EQ(infos.size(), 2);
    auto* host = window.hold(new QWidget());
    auto* photo = new AttachmentChip(*world.store, world.olv, message, infos[0], true, host);
    auto* report = new AttachmentChip(*world.store, world.olv, message, infos[1], true, host);
    photo->setGeometry(10, 10, 300, AttachmentChip::kHeight);
    report->setGeometry(10, 70, 300, AttachmentChip::kHeight);
    photo->show();
    report->show();
    // The chip's accessible name uses the cleaned file name, not the raw "../report.pdf".
    EXPECT_EQ(report->accessibleName(), QStringLiteral(".._report.pdf"));

    // A wide window: the store's lightbox (the shell shows it).
    QTest::mouseClick(photo, Qt::LeftButton);
    // The request reaches the store asynchronously, so the check polls until the lightbox appears.
    ASSERT_TRUE(waitUntil([&] { return world.store->lightbox().has_value(); }));
    EXPECT_EQ(world.store->lightbox()->fileName, QStringLiteral("photo.png"));
    // The lightbox receives the base64-decoded bytes, identical to the PNG that was encoded.
    EXPECT_EQ(world.store->lightbox()->bytes, picture);

    // Other files: written privately into the "olvane" folder, then handed to the desktop.
    QTest::mouseClick(report, Qt::LeftButton);
    // The opener is called only after the copy is written, so its recorded path can be read back
    // at once.
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    const QFileInfo written(opened.first());
    EXPECT_EQ(written.fileName(), QStringLiteral(".._report.pdf"));
    EXPECT_EQ(written.absoluteDir().dirName(), QStringLiteral("olvane"));
    QFile file(opened.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), document);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(opened.first()).constData(), &info), 0);
    // The copy opened for the desktop is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Hovering shows the two actions; "Save to Downloads" saves under a safe name.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), report->mapToGlobal(QPointF(20, 20)));
    QApplication::sendEvent(report, &enter);
    QWidget* save = nullptr;
    // Only direct children are searched, matching the button by accessible name; if several
    // matched, the last would be kept.
    for (QWidget* w : report->findChildren<ToolbarButton*>(Qt::FindDirectChildrenOnly)) {
        if (w->accessibleName() == QStringLiteral("Save to Downloads")) {
            save = w;
        }
    }
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(report->hovered());
    EXPECT_TRUE(save->isVisible());
    QTest::mouseClick(save, Qt::LeftButton);
    // Success is reported by a toast whose accessible name begins "Saved ".
    ASSERT_TRUE(waitUntil([&] {
        return currentToast(report) &&
               currentToast(report)->accessibleName().startsWith(QStringLiteral("Saved "));
    }));
    const QString downloads = downloadsDirectory();
    // The saved copy sits in the downloads directory under the same cleaned name as the opened
    // one.
    QFile saved(downloads + QStringLiteral("/.._report.pdf"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << downloads.toStdString();
    EXPECT_EQ(saved.readAll(), document);
}

TEST_F(AttachmentWidgetsTest, NarrowWindowsShowPicturesOnAPage) {
    // At 500 wide the window counts as narrow, unlike the 900 used elsewhere.
    window.window->resize(500, 700);
    auto* host = window.hold(new QWidget());
    showImage(host, *world.store, world.olv, QStringLiteral("photo.png"), png(40, 30));
    // On a narrow window the store's lightbox stays empty; a FullScreenPage holding a Lightbox is
    // added to the window instead.
    EXPECT_FALSE(world.store->lightbox().has_value());
    auto* page = window.window->findChild<FullScreenPage*>();
    ASSERT_NE(page, nullptr);
    auto* box = page->findChild<Lightbox*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    // Escape on the lightbox removes the page; removal isn't immediate, so the check polls.
    EXPECT_TRUE(waitUntil([&] { return window.window->findChild<FullScreenPage*>() == nullptr; }));
}

TEST_F(AttachmentWidgetsTest, LightboxZoomsPansAndCloses) {
    int closed = 0;
    // The close callback only counts calls, so a second close can be detected.
    auto* box = window.hold(new Lightbox(world.olv, QStringLiteral("wide.png"), png(1600, 1000),
                                         [&closed] { ++closed; }));
    const QRectF fit = box->imageRect();
    ASSERT_FALSE(fit.isEmpty());
    // In the 900-wide window the fitted picture keeps a 28-pixel margin on each side; the extra 1
    // allows for rounding.
    EXPECT_LE(fit.width(), 900 - 2 * 28 + 1);

    // The wheel zooms around the pointer: the point under it stays put.
    const QPointF at(fit.left() + fit.width() * 0.25, fit.top() + fit.height() * 0.25);
    const QPointF relative((at.x() - fit.left()) / fit.width(),
                           (at.y() - fit.top()) / fit.height());
    // An angle delta of 240 is two standard 120-unit wheel steps upward, and the expected 1.44 is
    // 1.2 squared.
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    EXPECT_NEAR(box->zoom(), 1.44, 0.01);
    const QRectF zoomed = box->imageRect();
    // The same fraction of the zoomed picture must stay within one pixel of the pointer, so the
    // zoom is anchored there.
    EXPECT_NEAR(zoomed.left() + relative.x() * zoomed.width(), at.x(), 1.0);
    EXPECT_NEAR(zoomed.top() + relative.y() * zoomed.height(), at.y(), 1.0);

    // Dragging pans within limits.
    const QPointF start = box->pan();
    // Drags from the picture's centre by (40, 10), which must move the pan offset.
    QTest::mousePress(box, Qt::LeftButton, {}, zoomed.center().toPoint());
    QTest::mouseMove(box, zoomed.center().toPoint() + QPoint(40, 10));
    QTest::mouseRelease(box, Qt::LeftButton, {}, zoomed.center().toPoint() + QPoint(40, 10));
    EXPECT_NE(box->pan(), start);
    EXPECT_EQ(closed, 0); // a press on the picture never closes

    // Zooming out all the way fits again; a click beside the picture closes.
    for (int i = 0; i < 10; ++i) {
        box->setZoom(box->zoom() / 2, box->imageRect().center());
    }
    EXPECT_EQ(box->zoom(), 1.0);
    EXPECT_EQ(box->pan(), QPointF());
    // (5, 690) is near the window's bottom-left corner, outside the fitted picture, so the click
    // counts as beside it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 690));
    EXPECT_EQ(closed, 1);
    QTest::keyClick(box, Qt::Key_Escape); // closing twice does nothing more
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace wrenlow::app
