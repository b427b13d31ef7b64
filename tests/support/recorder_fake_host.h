#pragma once

#include "engine/engine.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace palimo::test {

/// Fake host handlers for the channels the recorder and decoder clients use:
/// records every call in arrival order, answers with what a test scripted
/// (nil by default) and keeps each event channel's sink so a test can send events.
class RecorderFakeHost {
public:
    struct Call {
        std::string channel;
        std::string method;
        engine::Value arguments;
    };
    using Answer = std::function<engine::MethodResult(const engine::Value &arguments)>;

    RecorderFakeHost(engine::Engine &engine, std::vector<std::string> methodChannels,
                     std::vector<std::string> eventChannels);

    /// Every later `method` call on `channel` is answered by `answer`.
    void answer(const std::string &channel, const std::string &method, Answer answer);
    void answer(const std::string &channel, const std::string &method, engine::MethodResult result);

    /// Sends `event` on the event channel's current sink (lost when none).
    void sendEvent(const std::string &channel, engine::Value event);
    void sendError(const std::string &channel, const std::string &code, const std::string &message);
    bool hasListener(const std::string &channel) const;

    const std::vector<Call> &calls() const { return _calls; }
    /// "channel-suffix.method" of every call, e.g. "mac_system.getSecret".
    std::vector<std::string> callNames() const;
    void clearCalls() { _calls.clear(); }

private:
    engine::Engine &_engine;
    std::vector<std::unique_ptr<engine::MethodChannel>> _channels;
    std::vector<std::unique_ptr<engine::EventChannel>> _eventChannels;
    std::map<std::string, engine::EventSink> _sinks;
    std::map<std::string, Answer> _answers;
    std::vector<Call> _calls;
};

} // namespace palimo::test
