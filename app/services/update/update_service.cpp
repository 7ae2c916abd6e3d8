/*
 * Sends "check" over the updates method channel and finishes once the host replies.
 */
#include "app/services/update/update_service.h"

#include "platform/engine/method_channel.h"

namespace wrenlow::app {

QCoro::Task<> UpdateService::check(platform::BinaryMessenger* appMessenger) {
    const platform::MethodChannel channel(appMessenger, channelName);
    co_await channel.invokeMethod(QStringLiteral("check"));
}

} // namespace wrenlow::app
