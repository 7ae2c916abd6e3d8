#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

namespace wrenlow::app {

// An HTTP answer: status code and body, whatever the status.
struct HttpReply {
    int status = 0;
    QByteArray body;
};

// Form fields in the order they are sent.
using FormFields = QList<std::pair<QString, QString>>;

// application/x-www-form-urlencoded body; every byte outside the unreserved set is escaped (so
// "+" in a value is never read back as a space).
QByteArray encodeForm(const FormFields& fields);

// POSTs a form. `limit`: the whole exchange at most this long (none: no limit of ours).
// Throws OAuthTimeout past the limit and OAuthError when no HTTP answer came at all.
QCoro::Task<HttpReply> postForm(QUrl url, FormFields fields,
                                std::optional<std::chrono::milliseconds> limit);

// GET with "Authorization: Bearer <token>", bounded by `limit`. Errors as for postForm.
QCoro::Task<HttpReply> getWithBearer(QUrl url, QString accessToken,
                                     std::chrono::milliseconds limit);

} // namespace wrenlow::app
