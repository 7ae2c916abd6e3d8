/*
 * Checks the geometry that layoutBubble returns for a plain-text message and the outline that
 * bubbleShape draws. Each case builds a BubbleData from a hand-written MIME message and lays it
 * out at a width of 900. It then checks the wrapped line count and that the text stays inside the
 * card's padding. It also checks that own messages sit at the transcript column's right edge
 * without an avatar, while others sit beside an avatar on the left.
 */
#include "app/ui/conversation/bubble_layout.h"
#include "app/ui/widgets/window_context.h"

#include <QPainterPath>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

// Headers end in CRLF and extra is spliced in after Subject, so any header a caller passes must
// end in CRLF too.
std::shared_ptr<const BubbleData> bubbleOf(const QByteArray& body, bool fromMe,
                                           const QByteArray& extra = {}) {
    const mail::MessagePtr m = mail::MimeMessage::parse(
        "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nSubject: Notes\r\n" + extra +
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body);
    return BubbleData::make(m, QStringLiteral("a|id"), fromMe);
}

TEST(BubbleLayout, TextWrapsKeepsLineBreaksAndStaysInsideTheCard) {
    const TranscriptFonts fonts = TranscriptFonts::from(fontOfSize(14));
    const struct {
        const char* what;
        QByteArray body;
        int minLines;
    } cases[] = {
        {"one short line", "Hi", 1},
        {"paragraphs keep their breaks", "First line.\r\n\r\nSecond paragraph.\r\nThird.", 4},
        {"a long line wraps", QByteArray(60, 'w') + " " + QByteArray(60, 'v') + " words", 2},
        {"an unbroken word wraps anywhere", QByteArray(300, 'x'), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool mine : {false, true}) {
            const auto bubble = bubbleOf(c.body, mine);
            const BubbleGeometry g =
                layoutBubble(*bubble, fonts, 900, HtmlBubbleMode::textSnippet, 150);
            ASSERT_TRUE(g.text);
            EXPECT_GE(g.text->lineCount(), c.minLines);
            EXPECT_LE(g.bubble.width(), transcript::kBubbleMax);
            // The half-pixel slack allows for rounding in the floating-point geometry.
            EXPECT_LE(g.textArea.right(), g.bubble.right() - transcript::kTextPaddingH + 0.5);
            EXPECT_GE(g.bubble.height(), g.textArea.height() + 2 * transcript::kTextPaddingV - 0.5);
            // Own messages on the right, others on the left beside their avatar.
            const QRectF column = transcriptColumn(900, 0);
            if (mine) {
                EXPECT_DOUBLE_EQ(g.bubble.right(), column.right());
                EXPECT_TRUE(g.avatar.isEmpty());
            } else {
                EXPECT_DOUBLE_EQ(g.avatar.left(), column.left());
                EXPECT_GT(g.bubble.left(), g.avatar.right());
                EXPECT_DOUBLE_EQ(g.avatar.bottom(), g.bubble.bottom());
            }
            EXPECT_GE(g.size.height(), g.time.bottom());
        }
    }
    // The placeholder of a message without text.
    const auto empty = bubbleOf("\r\n", false);
    const BubbleGeometry g = layoutBubble(*empty, fonts, 900, HtmlBubbleMode::textSnippet, 150);
    ASSERT_TRUE(g.text);
    EXPECT_EQ(g.text->text(), QStringLiteral("No readable message content."));
    EXPECT_TRUE(g.text->font().italic());
}

TEST(BubbleLayout, ShapesHaveTheTailCornerOnTheirSide) {
    // For (98,58), near the bottom-right corner, a radius-5 arc centred at (95,55) is about 4.2
    // away, so the point is inside. A radius-16 arc centred at (84,44) is about 19.8 away, so the
    // point is cut off. (2,58) mirrors this on the left, so true puts the tail bottom right and
    // false bottom left, and (2,2) shows the top-left corner stays rounded.
    const QRectF r(0, 0, 100, 60);
    // Near a corner, the tail's radius of 5 still covers a point that a corner of 16 leaves out.
    EXPECT_TRUE(bubbleShape(r, true).contains(QPointF(98, 58)));
    EXPECT_FALSE(bubbleShape(r, true).contains(QPointF(2, 58)));
    EXPECT_TRUE(bubbleShape(r, false).contains(QPointF(2, 58)));
    EXPECT_FALSE(bubbleShape(r, false).contains(QPointF(98, 58)));
    EXPECT_FALSE(bubbleShape(r, false).contains(QPointF(2, 2)));
}

} // namespace
} // namespace wrenlow::app
