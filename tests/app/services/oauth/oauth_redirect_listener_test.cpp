// The sign-in listener seen from raw sockets: what another local program can send it, and
// where a browser that follows the redirect address ends up.

#include "app/services/oauth/gmail_auth.h"
#include "app/services/oauth/oauth_errors.h"
#include "app/services/oauth/oauth_redirect_listener.h"
#include "fake_oauth_provider.h"
#include "support/async_test.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::test::FakeOAuthProvider;

namespace {

// Landing page builder handed to the listener; the two texts are distinct markers that tests
// search answers for, so a success page can be told from a failure page.
QByteArray landingPage(bool success) {
    return success ? QByteArray("<p>Signed in</p>") : QByteArray("<p>Sign-in failed</p>");
}

// One connection that sends what the test says and collects the answer.
class RawClient {
public:
    // The handlers are connected before connectToHost so that no read or error goes unseen; an
    // error such as a reset counts as closed, so waits end on either a clean close or a failure.
    RawClient(const QHostAddress& address, quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this] { closed = true; });
        socket.connectToHost(address, port);
    }

    // Sends a whole request and waits for the server to end the connection.
    QByteArray exchange(const QByteArray& request) {
        socket.write(request);
        // answer holds everything read up to the close; a timed-out wait is recorded as a failure,
        // but the partial answer is still returned.
        EXPECT_TRUE(test::waitUntil([this] { return closed; }));
        return answer;
    }

    QTcpSocket socket;
    QByteArray answer;
    bool closed = false;
};

// A minimal HTTP/1.1 GET with CRLF line ends and the blank line that ends the header.
QByteArray get(const QByteArray& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

} // namespace

// A client that keeps sending one header field without ever ending the header must be cut off well
// before 64 MiB. The listener must keep listening, and a later proper request must still complete
// the sign-in.
TEST(OAuthRedirectListener, HeaderWithoutAnEndIsCutOffAndTheSignInGoesOn) {
    OAuthRedirectListener listener(landingPage);
    const quint16 port = listener.listen();
    // The wait starts before any client connects, so the redirect task stays pending through the
    // flood.
    QCoro::Task<QUrlQuery> redirect = listener.waitForRedirect(std::chrono::seconds(30));

    // A header field that never ends, fed as fast as the connection takes it.
    RawClient flood(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(flood.socket.waitForConnected(5000));
    flood.socket.write("GET /?code=x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ");
    // At most 64 MiB, sent in 64 KiB chunks: 1024 chunks if the connection is never cut.
    const qint64 limit = 64 * 1024 * 1024;
    const QByteArray chunk(64 * 1024, 'a');
    qint64 sent = 0;
    test::waitUntil(
        [&] {
            if (flood.closed) {
                return true;
            }
            // Keeps at most four chunks (256 KiB) queued in the socket, so sending follows the
            // pace the connection accepts instead of buffering all 64 MiB in memory.
            while (sent < limit && flood.socket.bytesToWrite() < 4 * chunk.size()) {
                flood.socket.write(chunk);
                sent += chunk.size();
            }
            return false;
        },
        20000);
    EXPECT_TRUE(flood.closed) << sent << " bytes were taken without an end of header";
    // The kernel's socket buffers take a few MiB before the reset comes back; far from all.
    EXPECT_LT(sent, limit);
    // Dropping the flooding connection must not stop the listener.
    EXPECT_TRUE(listener.isListening());

    // The real browser still gets through.
    RawClient browser(QHostAddress(QHostAddress::LocalHost), port);
    const QByteArray answer = browser.exchange(get("/?code=real&state=s"));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    EXPECT_TRUE(answer.contains("Signed in"));
    // The redirect task, started before the flood, now completes with the proper client's query.
    const QUrlQuery query = test::runTask(std::move(redirect));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code")), QStringLiteral("real"));
}

// Requests that are not a GET of exactly "/" get 404 and non-HTTP input gets 400, without ending
// the wait or the listener. Only the proper redirect finishes the wait, and any request after it
// gets 404.
TEST(OAuthRedirectListener, OnlyTheRedirectPathEndsTheWait) {
    OAuthRedirectListener listener(landingPage);
    const quint16 port = listener.listen();
    QCoro::Task<QUrlQuery> redirect = listener.waitForRedirect(std::chrono::seconds(30));
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status;
    };
    // The favicon and "//" cases carry a code, yet must not count. The bare line feeds case shows
    // that a header ended by two LFs is still parsed as a request: it gets 404 for its path, not
    // 400.
    const std::vector<Case> cases = {
        {"favicon with a query", get("/favicon.ico?code=x&state=wrong"), "HTTP/1.1 404"},
        {"another path", get("/callback?code=x&state=wrong"), "HTTP/1.1 404"},
        {"a path below the root", get("//?code=x"), "HTTP/1.1 404"},
        {"another method", "POST /?code=x&state=wrong HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 404"},
        {"not http", "hello there\r\n\r\n", "HTTP/1.1 400"},
        {"bare line feeds", "GET /robots.txt HTTP/1.0\n\n", "HTTP/1.1 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(QHostAddress(QHostAddress::LocalHost), port);
        const QByteArray answer = client.exchange(c.request);
        EXPECT_TRUE(answer.startsWith(c.status)) << answer.constData();
        EXPECT_FALSE(answer.contains("Signed in"));
        EXPECT_TRUE(listener.isListening());
    }
    // None of the wrong requests completed the redirect task.
    EXPECT_FALSE(redirect.isReady());

    RawClient browser(QHostAddress(QHostAddress::LocalHost), port);
    // %2B in the code must decode to '+', not to a space.
    const QByteArray answer = browser.exchange(get("/?code=c%2B1&state=s"));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    EXPECT_TRUE(answer.contains("Content-Type: text/html; charset=utf-8"));
    const QUrlQuery query = test::runTask(std::move(redirect));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
              QStringLiteral("c+1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), QStringLiteral("s"));

    // A reload of the page after the sign-in was taken gets nothing more.
    RawClient reload(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_TRUE(reload.exchange(get("/?code=again&state=s")).startsWith("HTTP/1.1 404"));
}

namespace {

// A browser as current ones treat the redirect host: "localhost" is loopback, tried as [::1]
// first and 127.0.0.1 after it; an IP literal is that address only. It follows the redirect
// with the state the authorization address carried.
class LoopbackBrowser {
public:
    // onOpen fires with the port before any connection is tried, which lets a test occupy that
    // port on another address first. The first attempt is queued on a zero timer, so the opener
    // returns true before it connects.
    app::UrlOpener opener() {
        return [this](const QUrl& url) {
            const QUrlQuery query(url);
            redirect =
                QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
            if (onOpen) {
                onOpen(quint16(redirect.port()));
            }
            if (redirect.host() == QLatin1String("localhost")) {
                candidates = {QHostAddress(QHostAddress::LocalHostIPv6),
                              QHostAddress(QHostAddress::LocalHost)};
            } else {
                candidates = {QHostAddress(redirect.host())};
            }
            QTimer::singleShot(0, [this] { tryNext(); });
            return true;
        };
    }

    // Called with the redirect port as soon as an address is opened; may be left empty.
    std::function<void(quint16 port)> onOpen;
    QUrl redirect;
    QString state;
    // Bytes the listener answered, collected across reads.
    QByteArray page;

private:
    // Takes the next address and connects to it; only connection refused moves on to the next one,
    // and other errors end the attempts. Assigning socket destroys the previous socket, so the
    // retry goes through a zero timer rather than running inside the failed socket's own error
    // handler.
    void tryNext() {
        if (candidates.isEmpty()) {
            return;
        }
        const QHostAddress address = candidates.takeFirst();
        socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket.get();
        QObject::connect(s, &QTcpSocket::connected, [this, s] {
            // The state is percent-encoded so that it reaches the listener exactly as the
            // authorization address carried it.
            s->write(get("/?code=the-code&state=" + QUrl::toPercentEncoding(state)));
        });
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] { page += s->readAll(); });
        QObject::connect(s, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::ConnectionRefusedError) {
                QTimer::singleShot(0, [this] { tryNext(); });
            }
        });
        s->connectToHost(address, quint16(redirect.port()));
    }

    QList<QHostAddress> candidates;
    std::unique_ptr<QTcpSocket> socket;
};

} // namespace

TEST(OAuthRedirectListener, AnotherProgramOnIpv6LoopbackNeverSeesTheCode) {
    FakeOAuthProvider provider;
    ASSERT_NE(provider.start(), 0);
    provider.setReply(QStringLiteral("/token"), {200, test::tokenBody(), false});

    // Another local program takes [::1] on the listener's port as soon as it is known.
    QTcpServer squatter;
    int squatterConnections = 0;
    QObject::connect(&squatter, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = squatter.nextPendingConnection()) {
            ++squatterConnections;
            s->setParent(&squatter);
        }
    });
    bool squatted = false;
    LoopbackBrowser browser;
    browser.onOpen = [&](quint16 port) {
        // listen fails where there is no IPv6 loopback or the port is already taken; squatted
        // records which happened.
        squatted = squatter.listen(QHostAddress(QHostAddress::LocalHostIPv6), port);
    };

    GmailAuthSettings settings;
    settings.authorizationEndpoint = provider.url(QStringLiteral("/auth"));
    settings.tokenEndpoint = provider.url(QStringLiteral("/token"));
    settings.userInfoEndpoint = provider.url(QStringLiteral("/userinfo"));
    // Bounds the redirect wait if the browser never arrives.
    settings.redirectWait = std::chrono::seconds(5);
    settings.openUrl = browser.opener();
    const GmailAuth gmail(QStringLiteral("client-1"), QString(), settings);

    const GoogleSignInResult result = test::runTask(gmail.signIn());
    EXPECT_EQ(result.token.accessToken, QStringLiteral("access-1"));
    // Checked before the skip, so it holds whether or not IPv6 loopback exists.
    EXPECT_EQ(browser.redirect.host(), QStringLiteral("127.0.0.1"));
    // Without a squatter the connection count says nothing, so the rest is skipped.
    if (!squatted) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    EXPECT_EQ(squatterConnections, 0);
    const auto exchanges = provider.requestsTo(QStringLiteral("/token"));
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(test::valueOf(exchanges[0].form, QStringLiteral("code")), QStringLiteral("the-code"));
}
