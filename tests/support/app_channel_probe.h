#pragma once

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace palimo::test {

/// The App end of one host channel and its event channel in a test, as App's
/// clients use them: calls the host, listens to the events and keeps them in
/// arrival order. Main thread; the waits run the event loop.
class AppChannelProbe {
public:
    AppChannelProbe(engine::BinaryMessenger &appMessenger, const std::string &methodChannel,
                    const std::string &eventChannel);
    virtual ~AppChannelProbe() = default;
    AppChannelProbe(const AppChannelProbe &) = delete;
    AppChannelProbe &operator=(const AppChannelProbe &) = delete;

    /// Sends the call and runs the event loop until its reply arrives (a
    /// failed test and a not-implemented result when it never comes).
    engine::MethodResult call(const std::string &method, engine::Value arguments = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Sends the call without waiting for its reply.
    void send(const std::string &method, engine::Value arguments = {});
    /// Subscribes to the events and lets the host's listen run.
    void listen();
    void cancel();
    /// Runs the event loop until every call sent so far was answered and the
    /// events already posted arrived.
    void settle();

    /// Events received so far, in order.
    const std::vector<engine::ValueMap> &events() const { return _events; }
    /// The "event" entries of the events so far ("?" where there is none).
    std::vector<std::string> eventNames() const;
    int count(const std::string &event) const;
    /// Runs the event loop until `count(event)` reaches `atLeast`.
    bool waitForEvent(const std::string &event, int atLeast = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Runs the event loop until `count` events arrived in all.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// The last event of that name; an empty map when none arrived.
    engine::ValueMap last(const std::string &event) const;
    void clearEvents() { _events.clear(); }

    engine::MethodChannel channel;

protected:
    /// Each event as it arrives, after it is kept.
    virtual void _arrived(const engine::ValueMap &) {}
    /// Each reply as it arrives.
    virtual void _answered(const std::string & /*method*/, const engine::MethodResult &) {}

private:
    engine::EventChannel _eventChannel;
    std::shared_ptr<engine::EventSubscription> _subscription;
    std::vector<engine::ValueMap> _events;
    int _pendingReplies = 0;
};

/// The "event" entry of an event map, "?" when it has none.
std::string eventNameOf(const engine::ValueMap &event);

} // namespace palimo::test
