#include "media_decoder_app.h"

#include "engine/channel_names.h"
#include "event_loop.h"

#include <stdexcept>

namespace palimo::test {

MediaDecoderApp::MediaDecoderApp(engine::Engine &engine, bool listenNow)
    : _channel(engine.appMessenger(), engine::channels::kMediaDecoder),
      _eventChannel(engine.appMessenger(), engine::channels::kMediaDecoderEvents)
{
    if (listenNow)
        listen();
}

void MediaDecoderApp::listen()
{
    _subscription = _eventChannel.listen([this](const engine::Value &event) {
        _events.push_back(event.isMap() ? event.asMap() : engine::ValueMap{});
        const auto *name = event.find("event");
        _log.push_back("event:" + (name && name->isString() ? name->asString() : std::string("?")));
    });
    drainEvents(); // let the host's listen run
}

void MediaDecoderApp::cancel()
{
    if (_subscription)
        _subscription->cancel();
    _subscription.reset();
    drainEvents();
}

engine::MethodResult MediaDecoderApp::call(const std::string &method, engine::Value arguments)
{
    auto done = std::make_shared<std::optional<engine::MethodResult>>();
    _channel.invokeMethod(method, std::move(arguments)).then([this, done, method](const engine::MethodResult &r) {
        _log.push_back("reply:" + method);
        *done = r;
    });
    if (!waitUntil([&] { return done->has_value(); }, std::chrono::seconds(30)))
        throw std::runtime_error("no reply to " + method);
    return **done;
}

void MediaDecoderApp::send(const std::string &method, engine::Value arguments)
{
    _channel.invokeMethod(method, std::move(arguments)).then([this, method](const engine::MethodResult &) {
        _log.push_back("reply:" + method);
    });
}

void MediaDecoderApp::decodeVideo(const std::vector<std::uint8_t> &accessUnit, std::int64_t ptsUs)
{
    send("decodeVideo", engine::ValueMap{{"data", engine::Bytes(accessUnit)}, {"ptsUs", ptsUs}});
}

std::vector<std::string> MediaDecoderApp::eventNames() const
{
    std::vector<std::string> names;
    for (const auto &event : _events) {
        auto it = event.find("event");
        names.push_back(it != event.end() && it->second.isString() ? it->second.asString() : "?");
    }
    return names;
}

int MediaDecoderApp::count(const std::string &event) const
{
    int n = 0;
    for (const auto &name : eventNames())
        n += name == event;
    return n;
}

bool MediaDecoderApp::waitForEvent(const std::string &event, int atLeast, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return count(event) >= atLeast; }, timeout);
}

engine::ValueMap MediaDecoderApp::last(const std::string &event) const
{
    for (auto it = _events.rbegin(); it != _events.rend(); ++it) {
        auto name = it->find("event");
        if (name != it->end() && name->second.isString() && name->second.asString() == event)
            return *it;
    }
    return {};
}

void MediaDecoderApp::clear()
{
    _events.clear();
    _log.clear();
}

} // namespace palimo::test
