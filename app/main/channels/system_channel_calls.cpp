#include "system_channel_calls.h"

#include "app/main/channels/channel_call_error.h"
#include "app/main/debug_log.h"
#include "engine/channel_names.h"

namespace palimo::app {

SystemChannelCalls::SystemChannelCalls(engine::BinaryMessenger &messenger)
    : _channel(messenger, engine::channels::kSystem)
{}

QCoro::Task<engine::Value> SystemChannelCalls::invoke(std::string method, engine::Value arguments)
{
    const engine::MethodResult result = co_await _channel.invokeMethod(method, std::move(arguments));
    if (!result.isSuccess())
        throw ChannelCallError::from(result, method);
    co_return result.value;
}

void SystemChannelCalls::send(std::string method, engine::Value arguments)
{
    _channel.invokeMethod(method, std::move(arguments)).then([method](const engine::MethodResult &result) {
        if (!result.isSuccess())
            debugLog(QString::fromStdString(method) + QStringLiteral(" failed: ") +
                     QString::fromUtf8(ChannelCallError::from(result, method).what()));
    });
}

void SystemChannelCalls::setCallHandler(engine::MethodCallHandler handler)
{
    _channel.setMethodCallHandler(std::move(handler));
}

} // namespace palimo::app
