#pragma once

#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace palimo::test {

/// App's side of the USB channels in a test: calls the host and records the
/// events and replies in the order they reach App, as short lines
/// ("event error|The receiver port is invalid", "reply USB_ERROR|...",
/// "reply null").
class UsbChannelProbe {
public:
    explicit UsbChannelProbe(engine::BinaryMessenger &appMessenger);

    /// Calls and runs the event loop until the reply is there.
    engine::MethodResult call(const std::string &method, engine::Value arguments = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Runs the event loop until `count` events arrived in all.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::vector<std::string> arrivals;
    std::vector<engine::ValueMap> events;
    engine::MethodChannel channel;

private:
    engine::EventChannel _eventChannel;
    std::shared_ptr<engine::EventSubscription> _subscription;
};

/// "state|message" or "state|serial|message" of one event.
std::string describeUsbEvent(const engine::ValueMap &event);

} // namespace palimo::test
