#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace wrenlow {

// The one base of every error the program raises. `userText` is what a screen may show
// unchanged; `what()` is for logs and never carries secrets or message bodies.
class Error : public std::exception {
public:
    explicit Error(QString userText) : userText_(std::move(userText)), what_(userText_.toUtf8()) {}
    ~Error() override = default;

    const QString& userText() const noexcept { return userText_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString userText_;
    QByteArray what_;
};

// Text of any exception for a log line or a friendly message.
QString errorText(const std::exception_ptr& error);

} // namespace wrenlow
