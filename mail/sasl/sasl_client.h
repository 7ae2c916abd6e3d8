#pragma once

#include "mail/sasl/credentials.h"

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

namespace wrenlow::mail::sasl {

enum class Mechanism { Plain, Login, XOAuth2 };

// The mechanism name on the wire: "PLAIN", "LOGIN", "XOAUTH2".
QByteArray mechanismName(Mechanism mechanism);

// Picks the mechanism for `credentials` among the server's offers (names, any case).
// OAuth credentials need XOAUTH2; passwords prefer PLAIN, then LOGIN. Nothing when no offered
// mechanism fits.
std::optional<Mechanism> chooseMechanism(const QByteArrayList& offered,
                                         const Credentials& credentials);

// One SASL exchange on the client side (RFC 4422). Responses are base64 text ready for the
// wire; challenges are the base64 text after "+ " / "334 ".
class SaslClient {
public:
    SaslClient(Mechanism mechanism, QString user, QString secret);

    Mechanism mechanism() const { return mechanism_; }
    QByteArray name() const { return mechanismName(mechanism_); }

    // The initial response (RFC 4959 / RFC 4954 / RFC 5034 SASL-IR), or nothing when the
    // mechanism starts with a server challenge (LOGIN).
    std::optional<QByteArray> initialResponse() const;
    // The line to send in answer to a server continuation.
    //  - LOGIN: the user name, then the password (prompts are not trusted to say which).
    //  - XOAUTH2: a continuation is the server's error report (base64 JSON); the answer is an
    //    empty line, after which the server sends its final failure.
    QByteArray respond(const QByteArray& base64Challenge);

    // After an XOAUTH2 error continuation: the "status" of the report (e.g. "401"), else empty.
    const QByteArray& errorStatus() const { return errorStatus_; }
    bool serverReportedError() const { return serverReportedError_; }

    // Raw (not base64) forms, for tests and for protocols that frame them differently.
    static QByteArray plainMessage(const QString& user, const QString& password);
    static QByteArray xoauth2Message(const QString& user, const QString& token);

private:
    Mechanism mechanism_;
    QString user_;
    QString secret_;
    int step_ = 0;
    bool serverReportedError_ = false;
    QByteArray errorStatus_;
};

} // namespace wrenlow::mail::sasl
