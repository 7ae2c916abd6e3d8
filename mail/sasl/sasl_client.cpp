/*
 * Builds the client side of PLAIN, LOGIN and XOAUTH2 exchanges. chooseMechanism picks a mechanism
 * from the names the server offers. A SaslClient for that mechanism gives the first message
 * through initialResponse when the mechanism has one, and respond answers each server continuation
 * in turn. respond counts its calls in step_, so one object serves exactly one exchange, in order.
 * For XOAUTH2, respond also records the server's error report for errorStatus.
 */
#include "mail/sasl/sasl_client.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wrenlow::mail::sasl {

QByteArray mechanismName(Mechanism mechanism) {
    switch (mechanism) {
    case Mechanism::Plain:
        return QByteArrayLiteral("PLAIN");
    case Mechanism::Login:
        return QByteArrayLiteral("LOGIN");
    case Mechanism::XOAuth2:
        return QByteArrayLiteral("XOAUTH2");
    }
    // Reached only for a value outside the enum, which gives an empty name.
    return {};
}

std::optional<Mechanism> chooseMechanism(const QByteArrayList& offered,
                                         const Credentials& credentials) {
    // Whole names only, in any case: "xoauth2" matches XOAUTH2, but "XOAUTH2-X" does not.
    auto has = [&](const char* name) {
        for (const QByteArray& m : offered) {
            if (m.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    };
    // OAuth credentials never fall back to a password mechanism: without XOAUTH2 the result is
    // nothing, even when PLAIN is offered.
    if (credentials.usesOAuth()) {
        if (has("XOAUTH2")) {
            return Mechanism::XOAuth2;
        }
        return std::nullopt;
    }
    if (has("PLAIN")) {
        return Mechanism::Plain;
    }
    if (has("LOGIN")) {
        return Mechanism::Login;
    }
    return std::nullopt;
}

SaslClient::SaslClient(Mechanism mechanism, QString user, QString secret)
    : mechanism_(mechanism), user_(std::move(user)), secret_(std::move(secret)) {}

QByteArray SaslClient::plainMessage(const QString& user, const QString& password) {
    // RFC 4616: [authzid] NUL authcid NUL passwd; the authorization identity is left empty.
    QByteArray message;
    // User "a" with password "b" gives the four bytes NUL, a, NUL, b.
    message += '\0';
    message += user.toUtf8();
    message += '\0';
    message += password.toUtf8();
    return message;
}

QByteArray SaslClient::xoauth2Message(const QString& user, const QString& token) {
    return QByteArrayLiteral("user=") + user.toUtf8() +
           QByteArrayLiteral("\x01"
                             "auth=Bearer ") +
           token.toUtf8() + QByteArrayLiteral("\x01\x01");
}

// initialResponse does not advance step_, so respond at step 0 can still send the same message if
// the server answers with an empty challenge.
std::optional<QByteArray> SaslClient::initialResponse() const {
    switch (mechanism_) {
    case Mechanism::Plain:
        return plainMessage(user_, secret_).toBase64();
    case Mechanism::XOAuth2:
        return xoauth2Message(user_, secret_).toBase64();
    case Mechanism::Login:
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray SaslClient::respond(const QByteArray& base64Challenge) {
    // step_ advances on every call, so the first continuation is step 0 whatever the mechanism.
    const int step = step_++;
    switch (mechanism_) {
    case Mechanism::Login:
        if (step == 0) {
            return user_.toUtf8().toBase64();
        }
        if (step == 1) {
            return secret_.toUtf8().toBase64();
        }
        return {}; // an unexpected third prompt: an empty answer lets the server fail it
    case Mechanism::Plain:
        // An empty challenge (server without SASL-IR support) asks for the initial response.
        if (step == 0 && base64Challenge.trimmed().isEmpty()) {
            return plainMessage(user_, secret_).toBase64();
        }
        // A later or non-empty challenge to PLAIN gets an empty line.
        return {};
    case Mechanism::XOAuth2: {
        if (step == 0 && base64Challenge.trimmed().isEmpty()) {
            return xoauth2Message(user_, secret_).toBase64();
        }
        // Google/Dovecot report a bad token as a continuation carrying JSON
        // ({"status":"401",...}); the client must send an empty line to get the final NO.
        serverReportedError_ = true;
        // A challenge that is not base64 JSON gives an empty object. A numeric "status" also
        // leaves errorStatus_ empty, since only a string converts.
        const QByteArray json = QByteArray::fromBase64(base64Challenge.trimmed());
        const QJsonObject report = QJsonDocument::fromJson(json).object();
        errorStatus_ = report.value(QStringLiteral("status")).toString().toUtf8();
        return {};
    }
    }
    // Reached only for a value outside the enum.
    return {};
}

} // namespace wrenlow::mail::sasl
