/*
 * Tests the shared avatar artwork cache against a local HTTP server that serves fixture images,
 * error statuses, a silent route and an oversized picture. Every test starts from an emptied cache
 * with default download limits and registers the routes in SetUp, and TearDown empties the shared
 * cache again so no entry leaks into the next test. Loads run through a coroutine wrapper that is
 * driven to completion, and the server's request log counts real downloads, which proves sharing,
 * the remembering of failures, eviction and invalidation.
 */
#include "../html_view/local_http_server.h"
#include "app/services/avatar/avatar_artwork.h"
#include "app/services/avatar/avatar_artwork_cache.h"
#include "app/services/avatar/avatar_picture.h"
#include "support/async_test.h"

#include <QCoroFuture>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

using Result = std::optional<QByteArray>;

// Reads a file from the image fixtures under the source tree; a file that won't open fails the
// current test with its name, and whatever readAll then gives is returned.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(WRENLOW_SOURCE_DIR "/tests/fixtures/images/") +
               QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The URL is taken by value so it lives in the coroutine frame for as long as the awaited future
// runs.
QCoro::Task<Result> awaitLoad(QString url) {
    co_return co_await AvatarArtworkCache::shared().load(url);
}

Result load(const QString& url) {
    // Drives the event loop until the load finishes, with a limit of 20000 passed to runTask.
    return test::runTask(awaitLoad(url), 20000);
}

class AvatarArtworkCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache().clear();
        cache().setDownloadLimits({});
        server.route("/logo.png", {200, "image/png", fixture("logo_on_white.png")});
        server.route("/photo.png", {200, "image/png", fixture("photo.png")});
        server.route("/blank.png", {200, "image/png", fixture("blank_white.png")});
        server.route("/gone", {404, "text/plain", "no avatar"});
        // The 500 answer carries a real image, so failure here must come from the status and not
        // from the body.
        server.route("/error", {500, "image/png", fixture("photo.png")});
        server.route("/silent", {200, "image/png", QByteArray(), false});
        server.route("/big.png", {200, "image/png", fixture("photo.png")});
    }
    void TearDown() override { cache().clear(); }
    static AvatarArtworkCache& cache() { return AvatarArtworkCache::shared(); }
    QString url(const char* path) const { return server.base() + QLatin1String(path); }

    test::LocalHttpServer server;
};

TEST_F(AvatarArtworkCacheTest, DownloadsOnceAndRemembersTheSoftenedPicture) {
    const QString logo = url("/logo.png");
    EXPECT_FALSE(cache().isResolved(logo));
    // Two callers before the download finishes share it.
    QFuture<Result> first = cache().load(logo);
    QFuture<Result> second = cache().load(logo);
    // This third caller drives the loop; because all three share one download, the first two
    // futures are finished once it returns, and the server log shows a single request.
    const Result picture = load(logo);
    ASSERT_TRUE(picture);
    // The cache stores the softened picture, not the bytes the server sent.
    EXPECT_EQ(picture, softenAvatarArtwork(fixture("logo_on_white.png")));
    EXPECT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(first.result(), picture);
    EXPECT_TRUE(cache().isResolved(logo));
    EXPECT_EQ(cache().peek(logo), picture);
    EXPECT_EQ(load(logo), picture);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AvatarArtworkCacheTest, FailuresGiveNoPictureAndAreRemembered) {
    struct Case {
        const char* path;
        AvatarDownloadLimits limits;
    };
    AvatarDownloadLimits quick;
    quick.timeLimit = std::chrono::milliseconds(300);
    AvatarDownloadLimits small;
    small.maxBytes = 1000; // the photo is larger
    const Case cases[] = {
        {"/gone", {}},       // 404: the service has no picture
        {"/error", {}},      // 5xx with an image body
        {"/blank.png", {}},  // a blank picture shows the initials instead
        {"/silent", quick},  // no answer within the time limit
        {"/big.png", small}, // too large
        {"/missing-route", {}},
    };
    // Each failure is remembered: the second load returns nothing without a new request, so every
    // case adds exactly one entry to the server log, the unrouted path included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        cache().setDownloadLimits(c.limits);
        const qsizetype before = server.requests().size();
        EXPECT_EQ(load(url(c.path)), std::nullopt);
        EXPECT_TRUE(cache().isResolved(url(c.path)));
        EXPECT_EQ(load(url(c.path)), std::nullopt);
        EXPECT_EQ(server.requests().size(), before + 1);
    }
    // Nothing listens here.
    cache().setDownloadLimits({});
    // Port 1 has no listener, so this failure never reaches the test server.
    EXPECT_EQ(load(QStringLiteral("http://127.0.0.1:1/a.png")), std::nullopt);
    EXPECT_EQ(load(QString()), std::nullopt);
    EXPECT_FALSE(cache().isResolved(QString()));
}

TEST_F(AvatarArtworkCacheTest, LocalFilesAndPlainPaths) {
    const QString path = QStringLiteral(WRENLOW_SOURCE_DIR "/tests/fixtures/images/photo.png");
    // Equality with the raw fixture holds because softening returns this photo unchanged, as the
    // artwork tests check.
    EXPECT_EQ(load(path), fixture("photo.png"));
    EXPECT_EQ(load(QUrl::fromLocalFile(path).toString()), fixture("photo.png"));
    EXPECT_EQ(load(QStringLiteral("/nonexistent/portrait.png")), std::nullopt);
}

TEST_F(AvatarArtworkCacheTest, InvalidateForgetsAndTheNextLoadFetchesAgain) {
    const QString photo = url("/photo.png");
    ASSERT_TRUE(load(photo));
    cache().invalidate(photo);
    EXPECT_FALSE(cache().isResolved(photo));
    EXPECT_EQ(cache().peek(photo), std::nullopt);
    cache().invalidate(QString()); // ignored
    ASSERT_TRUE(load(photo));
    EXPECT_EQ(server.requests().size(), 2);

    // A download in flight when its URL is invalidated does not fill the cache afterwards.
    QFuture<Result> pending = cache().load(url("/logo.png"));
    cache().invalidate(url("/logo.png"));
    EXPECT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));
    EXPECT_FALSE(cache().isResolved(url("/logo.png")));
}

TEST_F(AvatarArtworkCacheTest, KeepsThe96MostRecentlyUsed) {
    const QString first = url("/gone?n=first");
    load(first);
    // The /gone route answers 404, so each entry is a cheap remembered failure, and the query
    // strings make each URL a separate key; `first` plus kCapacity more gives kCapacity + 1
    // distinct URLs, so exactly one is evicted. Reloading `first` after n=49 makes it newer than
    // n=0, so n=0 is the oldest when the last insertion evicts.
    for (int i = 0; i < AvatarArtworkCache::kCapacity; ++i) {
        if (i == 50) {
            load(first); // used again: moves to the end
        }
        load(url("/gone?n=") + QString::number(i));
    }
    EXPECT_EQ(cache().size(), AvatarArtworkCache::kCapacity);
    EXPECT_TRUE(cache().isResolved(first));
    EXPECT_FALSE(cache().isResolved(url("/gone?n=0"))); // the oldest went
    EXPECT_TRUE(cache().isResolved(url("/gone?n=1")));
    const qsizetype before = server.requests().size();
    // The evicted URL is unknown again and goes back to the server once.
    load(url("/gone?n=0"));
    EXPECT_EQ(server.requests().size(), before + 1);
}

TEST_F(AvatarArtworkCacheTest, FirstCandidateWithAPictureWins) {
    const QStringList candidates{url("/gone"), url("/blank.png"), url("/logo.png"),
                                 url("/photo.png")};
    EXPECT_EQ(peekAvatarPicture(candidates), std::nullopt); // nothing resolved yet
    // Candidates are tried in order: /gone gives 404 and /blank.png is blank, so /logo.png
    // supplies the picture and /photo.png is never requested.
    const Result picture = test::runTask(resolveAvatarPicture(candidates), 20000);
    EXPECT_EQ(picture, softenAvatarArtwork(fixture("logo_on_white.png")));
    EXPECT_EQ(peekAvatarPicture(candidates), picture);
    // Later candidates are never fetched; earlier misses are not fetched again.
    EXPECT_EQ(test::runTask(resolveAvatarPicture(candidates), 20000), picture);
    EXPECT_EQ(server.requests(), (QList<QByteArray>{"/gone", "/blank.png", "/logo.png"}));
    // A list whose only candidate has failed before gives no picture.
    EXPECT_EQ(test::runTask(resolveAvatarPicture({url("/gone")}), 20000), std::nullopt);
}

} // namespace
} // namespace wrenlow::app
