#include "app/services/oauth/oauth_http.h"

#include "app/services/oauth/oauth_errors.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>
#include <memory>

namespace wrenlow::app {

namespace {

QCoro::Task<HttpReply> finish(QNetworkReply* reply, QUrl url,
                              std::optional<std::chrono::milliseconds> limit) {
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        // Abort from the event loop, not inside this timer's signal: the abort finishes the
        // reply, which resumes the waiting coroutine, which ends and destroys the timer.
        QTimer::singleShot(0, reply, [reply] { reply->abort(); });
    });
    if (limit) {
        timer.start(*limit);
    }
    if (!reply->isFinished()) {
        co_await reply;
    }
    timer.stop();
    if (*timedOut) {
        throw OAuthTimeout(QStringLiteral("The request to %1 timed out.").arg(url.host()));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw OAuthError(
            QStringLiteral("Could not reach %1: %2").arg(url.host(), reply->errorString()));
    }
    co_return HttpReply{status.toInt(), reply->readAll()};
}

} // namespace

QByteArray encodeForm(const FormFields& fields) {
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QCoro::Task<HttpReply> postForm(QUrl url, FormFields fields,
                                std::optional<std::chrono::milliseconds> limit) {
    // Deleted later, never here: an aborted reply resumes this coroutine from inside its own
    // abort(), and the reply (a child of the manager) must outlive that call.
    auto* network = new QNetworkAccessManager;
    const auto release = qScopeGuard([network] { network->deleteLater(); });
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = network->post(request, encodeForm(fields));
    co_return co_await finish(reply, url, limit);
}

QCoro::Task<HttpReply> getWithBearer(QUrl url, QString accessToken,
                                     std::chrono::milliseconds limit) {
    auto* network = new QNetworkAccessManager;
    const auto release = qScopeGuard([network] { network->deleteLater(); });
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = network->get(request);
    co_return co_await finish(reply, url, limit);
}

} // namespace wrenlow::app
