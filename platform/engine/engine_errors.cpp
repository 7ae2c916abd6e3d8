/*
 * Builds the texts of the two engine errors: a platform exception falls back to its code when the
 * message is empty, and a missing plugin names the method and channel.
 */
#include "platform/engine/engine_errors.h"

namespace wrenlow::platform {

PlatformException::PlatformException(QString code, QString message, QVariant details)
    : Error(message.isEmpty() ? code : message), code_(std::move(code)),
      message_(std::move(message)), details_(std::move(details)) {}

MissingPluginException::MissingPluginException(const QString& method, const QString& channel)
    : Error(QStringLiteral("No implementation found for method %1 on channel %2")
                .arg(method, channel)),
      method_(method), channel_(channel) {}

} // namespace wrenlow::platform
