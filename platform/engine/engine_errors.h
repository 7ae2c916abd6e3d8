#pragma once

#include "platform/error.h"

#include <QString>
#include <QVariant>

namespace wrenlow::platform {

// Bytes that do not form a valid message of the standard codec (truncated, unknown type byte,
// impossible sizes, nesting too deep, trailing bytes), or a value the codec cannot carry.
class CodecError : public Error {
public:
    explicit CodecError(const QString& what)
        : Error(QStringLiteral("Malformed message: ") + what) {}
};

// The other side of a method channel answered with an error envelope.
class PlatformException : public Error {
public:
    PlatformException(QString code, QString message, QVariant details = {});

    const QString& code() const noexcept { return code_; }
    const QString& message() const noexcept { return message_; }
    const QVariant& details() const noexcept { return details_; }

private:
    QString code_;
    QString message_;
    QVariant details_;
};

// Nobody handles the method on the other side: no handler on the channel, or the handler
// answered "not implemented".
class MissingPluginException : public Error {
public:
    MissingPluginException(const QString& method, const QString& channel);

    const QString& method() const noexcept { return method_; }
    const QString& channel() const noexcept { return channel_; }

private:
    QString method_;
    QString channel_;
};

} // namespace wrenlow::platform
