#pragma once

#include "engine/engine.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace palimo::test {

/// The App end of `palimo_desk/media_recorder` as the recorder client uses it:
/// sends calls, listens to the events and keeps them in arrival order.
class RecorderChannelApp {
public:
    explicit RecorderChannelApp(engine::BinaryMessenger &appMessenger);

    /// Sends the call and runs the event loop until its reply arrives.
    engine::MethodResult call(const std::string &method, engine::Value arguments = {});
    void send(const std::string &method, engine::Value arguments = {});

    void startRecording(const std::string &path) { send("startRecording", engine::Value(path)); }
    void stopRecording() { send("stopRecording"); }
    void appendVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs, bool keyFrame);
    void appendAudio(const std::vector<std::uint8_t> &frame, std::int64_t ptsUs);
    void configureAudio(const std::vector<std::uint8_t> &audioSpecificConfig, int sampleRate, int channels);

    const std::vector<engine::ValueMap> &events() const { return _events; }
    /// The names of the events so far, in order, "progress" left out.
    std::vector<std::string> milestones() const;
    int count(const std::string &event) const;
    bool waitForEvent(const std::string &event, int atLeast = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    engine::ValueMap last(const std::string &event) const;
    /// Runs the event loop until every call sent so far was answered and the
    /// events already posted arrived.
    void settle();
    void clear() { _events.clear(); }

private:
    engine::MethodChannel _channel;
    engine::EventChannel _eventChannel;
    std::shared_ptr<engine::EventSubscription> _subscription;
    std::vector<engine::ValueMap> _events;
    int _pendingReplies = 0;
};

} // namespace palimo::test
