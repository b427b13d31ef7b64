#pragma once

#include "engine/binary_messenger.h"
#include "tests/support/app_channel_probe.h"

#include <string>
#include <vector>

namespace palimo::test {

/// App's side of the USB channels in a test; `arrivals` records the events
/// and replies in the order they reach App, as short lines
/// ("event error|The receiver port is invalid", "reply USB_ERROR|...",
/// "reply null").
class UsbChannelProbe : public AppChannelProbe {
public:
    explicit UsbChannelProbe(engine::BinaryMessenger &appMessenger);

    std::vector<std::string> arrivals;

private:
    void _arrived(const engine::ValueMap &event) override;
    void _answered(const std::string &method, const engine::MethodResult &result) override;
};

/// "state|message" or "state|serial|message" of one event.
std::string describeUsbEvent(const engine::ValueMap &event);

} // namespace palimo::test
