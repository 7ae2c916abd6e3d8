/*
 * Turns a captured exception into display text by rethrowing it and catching by type; an empty
 * pointer gives a null string.
 */
#include "platform/error.h"

namespace wrenlow {

QString errorText(const std::exception_ptr& error) {
    if (!error) {
        return QString();
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.userText();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace wrenlow
