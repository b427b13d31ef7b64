#include "usb_channel_probe.h"

#include "engine/channel_names.h"
#include "event_loop.h"

#include <gtest/gtest.h>

namespace palimo::test {

namespace {
std::string text(const engine::ValueMap &map, const char *key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.isString() ? found->second.asString() : std::string();
}

std::string describeReply(const engine::MethodResult &result)
{
    if (result.isError())
        return "reply " + result.errorCode + "|" + result.errorMessage;
    if (result.isNotImplemented())
        return "reply not implemented";
    return result.value.isNull() ? std::string("reply null") : "reply " + result.value.debugString();
}
} // namespace

std::string describeUsbEvent(const engine::ValueMap &event)
{
    std::string line = text(event, "state");
    if (event.count("serial"))
        line += "|" + text(event, "serial");
    if (event.count("message"))
        line += "|" + text(event, "message");
    return line;
}

UsbChannelProbe::UsbChannelProbe(engine::BinaryMessenger &appMessenger)
    : channel(appMessenger, engine::channels::kUsbTransport),
      _eventChannel(appMessenger, engine::channels::kUsbTransportEvents)
{
    _subscription = _eventChannel.listen([this](const engine::Value &event) {
        events.push_back(event.isMap() ? event.asMap() : engine::ValueMap{});
        arrivals.push_back("event " + describeUsbEvent(events.back()));
    });
    drainEvents(); // the host gets its sink on a later turn
}

engine::MethodResult UsbChannelProbe::call(const std::string &method, engine::Value arguments,
                                           std::chrono::milliseconds timeout)
{
    auto result = std::make_shared<std::optional<engine::MethodResult>>();
    channel.invokeMethod(method, std::move(arguments)).then([this, result](const engine::MethodResult &r) {
        *result = r;
        arrivals.push_back(describeReply(r));
    });
    if (!waitUntil([&] { return result->has_value(); }, timeout)) {
        ADD_FAILURE() << "no reply to " << method;
        return engine::MethodResult::notImplemented();
    }
    return **result;
}

bool UsbChannelProbe::waitForEvents(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return events.size() >= count; }, timeout);
}

} // namespace palimo::test
