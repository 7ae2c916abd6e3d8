/*
 * Runs a loopback HTTP server that records each request and answers from a per-path table, and a
 * browser object that, once handed the authorization address, requests the redirect address with a
 * chosen query. The server stores the path, the body decoded as an ordered form and the
 * Authorization header before it looks up a reply. Unknown paths get 404 with "{}", and silent
 * replies are never answered. The browser keeps the page and status it receives so tests can wait
 * on them. Helpers build token response bodies and ID tokens, probe whether a loopback port still
 * listens and read ordered form lists; start() must run before url() yields a usable port.
 */
#pragma once

// A local stand-in for an OAuth provider's token and user-information endpoints, and a browser
// that follows the authorization address back to the sign-in listener.

#include "app/services/oauth/url_opener.h"

#include <QAbstractHttpServer>
#include <QEventLoop>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

namespace wrenlow::test {

using FormList = QList<std::pair<QString, QString>>;

// handleRequest answers every request itself and always returns true.
class FakeOAuthProvider : public QAbstractHttpServer {
public:
    struct Request {
        QString path;
        FormList form; // POST body, in order
        QByteArray authorization;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        bool silent = false; // never answer
    };

    // Port 0 lets the system pick a free port; the fixture treats a returned 0 as a failed start.
    quint16 start() { return listen(QHostAddress(QHostAddress::LocalHost), 0); }
    QUrl url(const QString& path) {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPorts().value(0)).arg(path));
    }
    // A later call for the same path replaces the earlier reply, which lets a test switch /token
    // from success to 401 midway.
    void setReply(const QString& path, Reply reply) { replies_[path] = std::move(reply); }

    // Keeps arrival order, so last() is the most recent request to that path.
    QList<Request> requestsTo(const QString& path) const {
        QList<Request> found;
        for (const Request& r : requests) {
            if (r.path == path) {
                found.append(r);
            }
        }
        return found;
    }

    // Every request is appended, including unmatched and silent ones, and the list is never
    // cleared.
    QList<Request> requests;

protected:
    // The request is recorded before the reply is chosen, so requests that get a 404 or no answer
    // still appear in requests.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        Request recorded;
        recorded.path = request.url().path();
        // queryItems keeps the body's field order and duplicates, which the tests compare exactly;
        // a body with no fields gives an empty list.
        recorded.form = QUrlQuery(QString::fromUtf8(request.body())).queryItems(QUrl::FullyDecoded);
        recorded.authorization = request.value("Authorization");
        requests.append(recorded);
        const Reply reply = replies_.value(recorded.path, Reply{404, "{}", false});
        // Returning without writing leaves the connection open with no response, which lets a test
        // run into the client's time limit.
        if (reply.silent) {
            return true;
        }
        makeResponder(request, socket)
            .write(reply.body, "application/json", QHttpServerResponder::StatusCode(reply.status));
        return true;
    }
    // Left empty because handleRequest never returns false.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    QMap<QString, Reply> replies_;
};

// Plays the user's browser: remembers the authorization address and, unless told to stay
// away, requests the redirect address with a query of the test's choosing.
class FakeBrowser {
public:
    // Echo sends back the real state, Wrong appends "x" to it, and Missing omits the state
    // parameter.
    enum class State { Echo, Wrong, Missing };

    // Value the opener returns; when false, the redirect is never visited.
    bool openSucceeds = true;
    bool comesBack = true;
    State state = State::Echo;
    // The default code holds "/" and "+" so tests can check that it reaches the token exchange
    // unchanged.
    FormList redirectParams{{QStringLiteral("code"), QStringLiteral("auth-code/1+2")}};

    QUrl opened;
    QUrlQuery authorizationQuery;
    QByteArray page;
    int pageStatus = 0;
    bool pageLoaded = false;

    // The lambda captures this, so the FakeBrowser must outlive every GmailAuth holding the
    // opener. The visit is queued with a zero timer, so it runs only after the opener has returned
    // and control is back in the event loop.
    app::UrlOpener opener() {
        return [this](const QUrl& url) {
            opened = url;
            authorizationQuery = QUrlQuery(url);
            if (openSucceeds && comesBack) {
                QTimer::singleShot(0, [this] { visitRedirect(); });
            }
            return openSucceeds;
        };
    }

    // Empty until an address has been opened.
    QString redirectUri() const {
        return authorizationQuery.queryItemValue(QStringLiteral("redirect_uri"),
                                                 QUrl::FullyDecoded);
    }
    quint16 listenerPort() const { return quint16(QUrl(redirectUri()).port()); }

private:
    void visitRedirect() {
        QUrlQuery query;
        for (const auto& [key, value] : redirectParams) {
            // Values are percent-encoded up front so characters such as "+" and "/" in the code
            // travel encoded.
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        const QString realState =
            authorizationQuery.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (state == State::Echo) {
            query.addQueryItem(QStringLiteral("state"), realState);
        } else if (state == State::Wrong) {
            query.addQueryItem(QStringLiteral("state"), realState + QStringLiteral("x"));
        }
        // The redirect address has no path: the browser asks for "/".
        QUrl target(redirectUri() + QStringLiteral("/"));
        target.setQuery(query);
        QNetworkReply* reply = network_.get(QNetworkRequest(target));
        // Using reply as the context object drops the connection when the reply is deleted.
        // pageStatus stays 0 if no HTTP status came back.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            page = reply->readAll();
            pageStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            pageLoaded = true;
            reply->deleteLater();
        });
    }

    QNetworkAccessManager network_;
};

// An ID token with the given claims (header and signature are not looked at).
inline QString idToken(const QJsonObject& claims) {
    // The middle segment is the compact claims JSON in base64url without padding; the other two
    // segments are fixed text.
    const QByteArray payload =
        QJsonDocument(claims)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(payload) +
           QStringLiteral(".c2lnbmF0dXJl");
}

// Starts from a full successful token response. Each key in extra is added or overrides a default,
// so {"id_token": t} yields six fields.
inline QByteArray tokenBody(QJsonObject extra = {}) {
    QJsonObject body{{QStringLiteral("access_token"), QStringLiteral("access-1")},
                     {QStringLiteral("expires_in"), 3599},
                     {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                     {QStringLiteral("scope"), QStringLiteral("granted")},
                     {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        body.insert(it.key(), it.value());
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// True when nothing listens on 127.0.0.1:port any more.
inline bool portClosed(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // A refused connection fails at once; only an accepted connection within 2000 ms makes this
    // false.
    return !probe.waitForConnected(2000);
}

// Keeps order and duplicates, for exact comparisons against expected field lists.
inline QStringList keysOf(const FormList& form) {
    QStringList keys;
    for (const auto& [key, value] : form) {
        keys.append(key);
    }
    return keys;
}

// Returns the first match, and an empty QString when the key is absent, so a missing field and an
// empty value look the same.
inline QString valueOf(const FormList& form, const QString& key) {
    for (const auto& [k, value] : form) {
        if (k == key) {
            return value;
        }
    }
    return {};
}

} // namespace wrenlow::test
