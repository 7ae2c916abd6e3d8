/*
 * Tests the keys for HTML preview pictures and the cache that asks a native side, over a method
 * channel, to render an HTML mail into picture bytes. htmlMail parses an HTML-only message that
 * can have a Message-ID and a UID. NativeSide installs a handler on the host end of an engine; the
 * handler counts calls, records their arguments and answers through a replaceable reply. take
 * drives a QFuture to its result through a coroutine, and the cache gets the app end of the engine
 * through setMessenger. The tests cover size normalisation, what the key depends on, shared and
 * cached renders, recency and byte-limit eviction, and failures that give no picture and are not
 * kept.
 */
#include "app/services/html_preview/html_preview_snapshot_cache.h"
#include "app/services/html_preview/html_preview_snapshot_key.h"
#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "support/async_test.h"

#include <QCoroFuture>
#include <gtest/gtest.h>
#include <limits>

namespace wrenlow::app {
namespace {

using platform::MethodCall;
using platform::MethodResult;
using test::runTask;

mail::MessagePtr htmlMail(const QString& html, const QString& messageId = QString(),
                          std::optional<quint32> uid = std::nullopt) {
    QString text = QStringLiteral("From: Shop <News@Shop.example>\r\nTo: me@example.org\r\n"
                                  "Subject: Weekly offers\r\n"
                                  "Date: Tue, 04 Mar 2025 15:07:00 +0100\r\n");
    // Message-ID is added only when one is given, so the key can fall back to the envelope.
    if (!messageId.isEmpty()) {
        text += QStringLiteral("Message-ID: ") + messageId + QStringLiteral("\r\n");
    }
    text += QStringLiteral("MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n") +
            html;
    mail::MessagePtr message = mail::MimeMessage::parse(text.toUtf8());
    // Passing nullopt leaves the message without a UID.
    message->setUid(uid);
    return message;
}

// The native side as the host would answer: counts the calls and replies with `reply`.
struct NativeSide {
    platform::Engine engine{1};
    int calls = 0;
    QList<QVariantMap> arguments;
    // The default reply is "PNG-" followed by the requested height, so a height of 150 gives
    // "PNG-150" and a test can see which height was rendered.
    std::function<MethodResult(const QVariantMap&)> reply = [](const QVariantMap& args) {
        return MethodResult::success(QByteArray("PNG-") +
                                     args.value(QStringLiteral("height")).toByteArray());
    };

    NativeSide() {
        // The channel object is temporary, but the handler it installs stays in effect on the
        // messenger; the call counts in the tests depend on this.
        platform::MethodChannel(engine.hostMessenger(),
                                QString::fromLatin1(HtmlPreviewSnapshotCache::kChannel))
            .setMethodCallHandler(platform::MethodChannel::Handler([this](const MethodCall& call) {
                ++calls;
                arguments.append(call.arguments.toMap());
                return reply(call.arguments.toMap());
            }));
    }
};

HtmlPreviewSnapshotCache::Picture take(QFuture<HtmlPreviewSnapshotCache::Picture> future) {
    // runTask drives the coroutine, which awaits the future, so the test blocks until the picture
    // or its absence is known.
    return runTask([](QFuture<HtmlPreviewSnapshotCache::Picture> f)
                       -> QCoro::Task<HtmlPreviewSnapshotCache::Picture> {
        co_return co_await f;
    }(std::move(future)));
}

TEST(HtmlPreviewSnapshotKey, SizesAreNormalised) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int width;
        int height;
    } cases[] = {
        {nan, 380, 140},   {inf, 380, 140}, {-inf, 380, 140}, {150.4, 150, 150},
        {150.5, 151, 151}, {63.4, 64, 64},  {0, 64, 64},      {1200.4, 1200, 800},
        {5000, 1200, 800}, {-20, 64, 64},   {380, 380, 380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(normalizedPreviewWidth(c.value), c.width);
        EXPECT_EQ(normalizedPreviewHeight(c.value), c.height);
    }
}

TEST(HtmlPreviewSnapshotKey, NamesMessageBodyShapeAndSize) {
    const QString html = QStringLiteral("<table><tr><td>Sale</td></tr></table>");
    const auto a = htmlMail(html, QStringLiteral("<Offer-1@Shop.example>"), 10);
    const auto inOtherFolder = htmlMail(html, QStringLiteral("<offer-1@shop.example>"), 99);
    const QString mine = htmlPreviewCornerCss(true);
    const QString theirs = htmlPreviewCornerCss(false);
    // In CSS border-radius order, true gives the small 5px corner at bottom right and false gives
    // it at bottom left.
    EXPECT_EQ(mine, QStringLiteral("16.0px 16.0px 5px 16.0px"));
    EXPECT_EQ(theirs, QStringLiteral("16.0px 16.0px 16.0px 5px"));

    // The arguments are message, corner CSS, height and width, and the key ends with width x
    // height.
    const QString key = htmlPreviewSnapshotKey(*a, theirs, 150, 380);
    EXPECT_TRUE(key.startsWith(QStringLiteral("html-preview-v1:")));
    EXPECT_TRUE(key.endsWith(QStringLiteral(":380x150")));
    // Between the prefix and the 8-character ":380x150" suffix, the key has exactly 64 characters.
    EXPECT_EQ(key.size(), int(QStringLiteral("html-preview-v1:").size()) + 64 + 8);
    // The same message in another folder shares the picture; height 150.4 rounds to 150.
    EXPECT_EQ(htmlPreviewSnapshotKey(*inOtherFolder, theirs, 150.4, 380), key);
    // A different height, a different corner set, or even one trailing space in the body each give
    // a different key.
    EXPECT_NE(htmlPreviewSnapshotKey(*a, theirs, 151, 380), key);
    EXPECT_NE(htmlPreviewSnapshotKey(*a, mine, 150, 380), key);
    EXPECT_NE(htmlPreviewSnapshotKey(
                  *htmlMail(html + QStringLiteral(" "), QStringLiteral("<offer-1@shop.example>")),
                  theirs, 150, 380),
              key);
    // Without a Message-ID the envelope names the message: another UID is another message.
    const auto noId1 = htmlMail(html, QString(), 1);
    const auto noId1Again = htmlMail(html, QString(), 1);
    const auto noId2 = htmlMail(html, QString(), 2);
    // Without a Message-ID the UID takes part: the same UID and body give the same key, and UID 2
    // gives another.
    EXPECT_EQ(htmlPreviewSnapshotKey(*noId1, theirs, 150, 380),
              htmlPreviewSnapshotKey(*noId1Again, theirs, 150, 380));
    EXPECT_NE(htmlPreviewSnapshotKey(*noId1, theirs, 150, 380),
              htmlPreviewSnapshotKey(*noId2, theirs, 150, 380));
}

TEST(HtmlPreviewSnapshotCache, EqualRequestsShareOneRender) {
    NativeSide native;
    HtmlPreviewSnapshotCache cache;
    cache.setMessenger(native.engine.appMessenger());
    const QString html = QStringLiteral("<table><tr><td>Sale</td></tr></table>");
    const auto message = htmlMail(html, QStringLiteral("<a@shop.example>"));
    const auto sameElsewhere = htmlMail(html, QStringLiteral("<a@shop.example>"), 7);
    const QString corners = htmlPreviewCornerCss(false);

    auto first = cache.snapshot(message, corners, 150);
    // The 150.4 request normalises to the same key and the same message, so it joins the first
    // render while that is in flight: one native call serves both.
    auto second = cache.snapshot(sameElsewhere, corners, 150.4);
    EXPECT_EQ(cache.inFlight(), 1);
    EXPECT_EQ(take(first), QByteArray("PNG-150"));
    EXPECT_EQ(take(second), QByteArray("PNG-150"));
    EXPECT_EQ(native.calls, 1);
    // What the native side was asked for.
    ASSERT_EQ(native.arguments.size(), 1);
    const QVariantMap args = native.arguments.first();
    EXPECT_EQ(args.value(QStringLiteral("width")).toInt(), 380);
    EXPECT_EQ(args.value(QStringLiteral("height")).toInt(), 150);
    const QString document = args.value(QStringLiteral("html")).toString();
    // The native side gets a whole preview page, not the bare body; the page holds the fade
    // element and the corner CSS.
    EXPECT_TRUE(document.contains(QStringLiteral("id=\"olvane-fade\""))); // the preview page
    EXPECT_TRUE(document.contains(corners));

    // Kept: the next request completes at once without asking again.
    auto third = cache.snapshot(message, corners, 150);
    // A kept picture comes back as a future that is already finished, with no new native call.
    EXPECT_TRUE(third.isFinished());
    EXPECT_EQ(third.result(), QByteArray("PNG-150"));
    EXPECT_EQ(native.calls, 1);
    // Another height is another picture.
    EXPECT_EQ(take(cache.snapshot(message, corners, 151)), QByteArray("PNG-151"));
    EXPECT_EQ(native.calls, 2);
}

TEST(HtmlPreviewSnapshotCache, KeepsTheMostRecentlyShownPictures) {
    NativeSide native;
    HtmlPreviewSnapshotCache cache;
    cache.setMessenger(native.engine.appMessenger());
    const QString corners = htmlPreviewCornerCss(true);
    QList<mail::MessagePtr> messages;
    // There are 49 distinct messages, one more than the 48 entries the cache keeps here.
    for (int i = 0; i < 49; ++i) {
        messages.append(htmlMail(QStringLiteral("<table><tr><td>%1</td></tr></table>").arg(i),
                                 QStringLiteral("<m%1@shop.example>").arg(i)));
    }
    for (int i = 0; i < 48; ++i) {
        take(cache.snapshot(messages[i], corners, 150));
    }
    EXPECT_EQ(cache.keys().size(), 48);
    // Showing the first again moves it to the end; the 49th then drops the second.
    take(cache.snapshot(messages[0], corners, 150));
    take(cache.snapshot(messages[48], corners, 150));
    EXPECT_EQ(cache.keys().size(), 48);
    const QString firstKey = htmlPreviewSnapshotKey(*messages[0], corners, 150, 380);
    const QString secondKey = htmlPreviewSnapshotKey(*messages[1], corners, 150, 380);
    EXPECT_TRUE(cache.peek(firstKey));
    EXPECT_FALSE(cache.peek(secondKey));
    EXPECT_EQ(cache.keys().last(), htmlPreviewSnapshotKey(*messages[48], corners, 150, 380));
    EXPECT_EQ(cache.keys().at(cache.keys().size() - 2), firstKey);
    // 49 renders: 48 at first, then the 49th; the repeat for the first made no call.
    EXPECT_EQ(native.calls, 49);

    // The byte limit: three pictures of 10 MiB do not fit in 24 MiB together.
    native.reply = [](const QVariantMap&) {
        return MethodResult::success(QByteArray(10 * 1024 * 1024, 'x'));
    };
    for (int i = 0; i < 3; ++i) {
        take(cache.snapshot(messages[i], corners, 200));
    }
    EXPECT_LE(cache.totalBytes(), HtmlPreviewSnapshotCache::kByteLimit);
    EXPECT_FALSE(cache.peek(htmlPreviewSnapshotKey(*messages[0], corners, 200, 380)));
    EXPECT_TRUE(cache.peek(htmlPreviewSnapshotKey(*messages[2], corners, 200, 380)));
    EXPECT_EQ(cache.keys().size(), 2);
}

TEST(HtmlPreviewSnapshotCache, FailuresGiveNoPictureAndAreNotKept) {
    const QString corners = htmlPreviewCornerCss(false);
    const auto message =
        htmlMail(QStringLiteral("<table><tr><td>x</td></tr></table>"), QStringLiteral("<f@x.y>"));
    {
        // Nothing to render: whitespace-only HTML.
        NativeSide native;
        HtmlPreviewSnapshotCache cache;
        cache.setMessenger(native.engine.appMessenger());
        auto blank = cache.snapshot(htmlMail(QStringLiteral(" \r\n\t ")), corners, 150);
        EXPECT_TRUE(blank.isFinished());
        // A body of only whitespace finishes at once with no picture and never calls the native
        // side.
        EXPECT_FALSE(blank.result());
        EXPECT_EQ(native.calls, 0);
    }
    {
        // No native side at all, or a host without the handler.
        HtmlPreviewSnapshotCache cache;
        // Without a messenger, or with an engine where no handler is installed, the result is no
        // picture and nothing is kept.
        EXPECT_FALSE(take(cache.snapshot(message, corners, 150)));
        platform::Engine bare(2);
        cache.setMessenger(bare.appMessenger());
        EXPECT_FALSE(take(cache.snapshot(message, corners, 150)));
        EXPECT_TRUE(cache.keys().isEmpty());
    }
    {
        // Each of the native side's refusals, then a later request that succeeds.
        NativeSide native;
        HtmlPreviewSnapshotCache cache;
        cache.setMessenger(native.engine.appMessenger());
        for (const char* code : {"snapshot_queue_full", "snapshot_timeout", "snapshot_failed"}) {
            native.reply = [code](const QVariantMap&) {
                return MethodResult::error(QString::fromLatin1(code), QStringLiteral("no"));
            };
            // Each error code gives no picture and leaves nothing in flight.
            EXPECT_FALSE(take(cache.snapshot(message, corners, 150))) << code;
            EXPECT_EQ(cache.inFlight(), 0);
        }
        native.reply = [](const QVariantMap&) {
            // A success with empty bytes also counts as no picture.
            return MethodResult::success(QByteArray());
        };
        EXPECT_FALSE(take(cache.snapshot(message, corners, 150)));
        native.reply = [](const QVariantMap&) {
            return MethodResult::success(QByteArray("ok"));
        };
        EXPECT_EQ(take(cache.snapshot(message, corners, 150)), QByteArray("ok"));
        // 5 calls: three errors, the empty success and the final success. No failure was kept, so
        // each new request for the same key asked again.
        EXPECT_EQ(native.calls, 5);
    }
}

} // namespace
} // namespace wrenlow::app
