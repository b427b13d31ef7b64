#include "usb_channel_probe.h"

#include "engine/channel_names.h"

namespace palimo::test {

namespace {
std::string text(const engine::ValueMap &map, const char *key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.isString() ? found->second.asString() : std::string();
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
    : AppChannelProbe(appMessenger, engine::channels::kUsbTransport, engine::channels::kUsbTransportEvents)
{
    listen();
}

void UsbChannelProbe::_arrived(const engine::ValueMap &event)
{
    arrivals.push_back("event " + describeUsbEvent(event));
}

void UsbChannelProbe::_answered(const std::string &, const engine::MethodResult &result)
{
    if (result.isError())
        arrivals.push_back("reply " + result.errorCode + "|" + result.errorMessage);
    else if (result.isNotImplemented())
        arrivals.push_back("reply not implemented");
    else
        arrivals.push_back(result.value.isNull() ? std::string("reply null") : "reply " + result.value.debugString());
}

} // namespace palimo::test
