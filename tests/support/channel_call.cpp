#include "channel_call.h"

#include "event_loop.h"

#include <gtest/gtest.h>

#include <optional>

namespace palimo::test {

engine::MethodResult callAndWait(engine::MethodChannel &channel, const std::string &method, engine::Value arguments,
                                 std::chrono::milliseconds timeout)
{
    auto result = std::make_shared<std::optional<engine::MethodResult>>();
    channel.invokeMethod(method, std::move(arguments)).then([result](const engine::MethodResult &r) { *result = r; });
    if (!waitUntil([&] { return result->has_value(); }, timeout)) {
        ADD_FAILURE() << "no reply to " << method;
        return engine::MethodResult::notImplemented();
    }
    return **result;
}

} // namespace palimo::test
