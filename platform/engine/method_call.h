#pragma once

#include <QString>
#include <QVariant>

namespace wrenlow::platform {

// One call on a method channel: the method's name and its (codec-encodable) arguments.
struct MethodCall {
    QString method;
    QVariant arguments;
};

// What a method-call handler answers: a result, an error with code, message and details, or
// "not implemented" (the caller then sees MissingPluginException).
class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    MethodResult() = default;
    static MethodResult success(QVariant value = {}) {
        MethodResult r;
        r.value_ = std::move(value);
        return r;
    }
    static MethodResult error(QString code, QString message = {}, QVariant details = {}) {
        MethodResult r;
        r.kind_ = Kind::Error;
        r.code_ = std::move(code);
        r.message_ = std::move(message);
        r.value_ = std::move(details);
        return r;
    }
    static MethodResult notImplemented() {
        MethodResult r;
        r.kind_ = Kind::NotImplemented;
        return r;
    }

    Kind kind() const { return kind_; }
    bool isSuccess() const { return kind_ == Kind::Success; }
    bool isError() const { return kind_ == Kind::Error; }
    bool isNotImplemented() const { return kind_ == Kind::NotImplemented; }
    // The result of a success.
    const QVariant& value() const { return value_; }
    // The parts of an error.
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    const QVariant& details() const { return value_; }

private:
    Kind kind_ = Kind::Success;
    QString code_;
    QString message_;
    QVariant value_;
};

} // namespace wrenlow::platform
