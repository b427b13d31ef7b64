#pragma once

#include "engine/engine.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace palimo::test {

/// The App end of `palimo_desk/media_decoder` as the decoder client uses it:
/// calls methods, listens to the event channel and records, in arrival order,
/// every event and every reply.
class MediaDecoderApp {
public:
    explicit MediaDecoderApp(engine::Engine &engine, bool listen = true);

    /// Sends the call and runs the event loop until its reply arrives.
    engine::MethodResult call(const std::string &method, engine::Value arguments = {});
    /// Sends the call without waiting; the reply is only logged.
    void send(const std::string &method, engine::Value arguments = {});
    void decodeVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs);

    void listen();
    void cancel();

    /// Events received so far, in order.
    const std::vector<engine::ValueMap> &events() const { return _events; }
    /// "event:<name>" and "reply:<method>" entries in arrival order.
    const std::vector<std::string> &log() const { return _log; }
    std::vector<std::string> eventNames() const;
    int count(const std::string &event) const;
    /// Runs the event loop until `count(event)` reaches `atLeast`.
    bool waitForEvent(const std::string &event, int atLeast = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// The last event of that name; empty map when none arrived.
    engine::ValueMap last(const std::string &event) const;
    void clear();

private:
    engine::MethodChannel _channel;
    engine::EventChannel _eventChannel;
    std::shared_ptr<engine::EventSubscription> _subscription;
    std::vector<engine::ValueMap> _events;
    std::vector<std::string> _log;
};

} // namespace palimo::test
