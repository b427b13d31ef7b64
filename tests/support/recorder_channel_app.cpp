#include "recorder_channel_app.h"

#include "engine/channel_names.h"
#include "event_loop.h"

#include <algorithm>
#include <stdexcept>

namespace palimo::test {

RecorderChannelApp::RecorderChannelApp(engine::BinaryMessenger &appMessenger)
    : _channel(appMessenger, engine::channels::kMediaRecorder),
      _eventChannel(appMessenger, engine::channels::kMediaRecorderEvents)
{
    _subscription = _eventChannel.listen(
        [this](const engine::Value &event) { _events.push_back(event.isMap() ? event.asMap() : engine::ValueMap{}); });
    drainEvents();
}

engine::MethodResult RecorderChannelApp::call(const std::string &method, engine::Value arguments)
{
    auto done = std::make_shared<std::optional<engine::MethodResult>>();
    _channel.invokeMethod(method, std::move(arguments)).then([done](const engine::MethodResult &r) { *done = r; });
    if (!waitUntil([&] { return done->has_value(); }, std::chrono::seconds(30)))
        throw std::runtime_error("no reply to " + method);
    return **done;
}

void RecorderChannelApp::send(const std::string &method, engine::Value arguments)
{
    ++_pendingReplies;
    _channel.invokeMethod(method, std::move(arguments)).then([this](const engine::MethodResult &) {
        --_pendingReplies;
    });
}

void RecorderChannelApp::appendVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs, bool keyFrame)
{
    send("appendVideo", engine::ValueMap{{"data", engine::Bytes(accessUnit)},
                                         {"ptsUs", ptsUs},
                                         {"flags", static_cast<std::int64_t>(keyFrame ? 1 : 0)}});
}

void RecorderChannelApp::appendAudio(const std::vector<std::uint8_t> &frame, std::int64_t ptsUs)
{
    send("appendAudio", engine::ValueMap{{"data", engine::Bytes(frame)}, {"ptsUs", ptsUs}});
}

void RecorderChannelApp::configureAudio(const std::vector<std::uint8_t> &audioSpecificConfig, int sampleRate,
                                        int channels)
{
    send("configureAudio", engine::ValueMap{{"audioSpecificConfig", engine::Bytes(audioSpecificConfig)},
                                            {"sampleRate", sampleRate},
                                            {"channels", channels}});
}

std::vector<std::string> RecorderChannelApp::milestones() const
{
    std::vector<std::string> names;
    for (const auto &event : _events) {
        const auto found = event.find("event");
        const std::string name = found != event.end() && found->second.isString() ? found->second.asString() : "?";
        if (name != "progress")
            names.push_back(name);
    }
    return names;
}

int RecorderChannelApp::count(const std::string &event) const
{
    return static_cast<int>(std::count_if(_events.begin(), _events.end(), [&](const engine::ValueMap &e) {
        const auto found = e.find("event");
        return found != e.end() && found->second.isString() && found->second.asString() == event;
    }));
}

bool RecorderChannelApp::waitForEvent(const std::string &event, int atLeast, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return count(event) >= atLeast; }, timeout);
}

engine::ValueMap RecorderChannelApp::last(const std::string &event) const
{
    for (auto it = _events.rbegin(); it != _events.rend(); ++it) {
        const auto found = it->find("event");
        if (found != it->end() && found->second.isString() && found->second.asString() == event)
            return *it;
    }
    return {};
}

void RecorderChannelApp::settle()
{
    waitUntil([&] { return _pendingReplies == 0; }, std::chrono::seconds(30));
    drainEvents();
}

} // namespace palimo::test
