#include "app_channel_probe.h"

#include "event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace palimo::test {

std::string eventNameOf(const engine::ValueMap &event)
{
    const auto found = event.find("event");
    return found != event.end() && found->second.isString() ? found->second.asString() : std::string("?");
}

AppChannelProbe::AppChannelProbe(engine::BinaryMessenger &appMessenger, const std::string &methodChannel,
                                 const std::string &eventChannel)
    : channel(appMessenger, methodChannel), _eventChannel(appMessenger, eventChannel)
{}

void AppChannelProbe::listen()
{
    _subscription = _eventChannel.listen([this](const engine::Value &event) {
        _events.push_back(event.isMap() ? event.asMap() : engine::ValueMap{});
        _arrived(_events.back());
    });
    drainEvents(); // the host gets its sink on a later turn
}

void AppChannelProbe::cancel()
{
    if (_subscription)
        _subscription->cancel();
    _subscription.reset();
    drainEvents();
}

engine::MethodResult AppChannelProbe::call(const std::string &method, engine::Value arguments,
                                           std::chrono::milliseconds timeout)
{
    auto result = std::make_shared<std::optional<engine::MethodResult>>();
    channel.invokeMethod(method, std::move(arguments)).then([this, result, method](const engine::MethodResult &r) {
        *result = r;
        _answered(method, r);
    });
    if (!waitUntil([&] { return result->has_value(); }, timeout)) {
        ADD_FAILURE() << "no reply to " << method;
        return engine::MethodResult::notImplemented();
    }
    return **result;
}

void AppChannelProbe::send(const std::string &method, engine::Value arguments)
{
    ++_pendingReplies;
    channel.invokeMethod(method, std::move(arguments)).then([this, method](const engine::MethodResult &r) {
        --_pendingReplies;
        _answered(method, r);
    });
}

void AppChannelProbe::settle()
{
    waitUntil([&] { return _pendingReplies == 0; }, std::chrono::seconds(30));
    drainEvents();
}

std::vector<std::string> AppChannelProbe::eventNames() const
{
    std::vector<std::string> names;
    for (const auto &event : _events)
        names.push_back(eventNameOf(event));
    return names;
}

int AppChannelProbe::count(const std::string &event) const
{
    return static_cast<int>(std::count_if(_events.begin(), _events.end(),
                                          [&](const engine::ValueMap &e) { return eventNameOf(e) == event; }));
}

bool AppChannelProbe::waitForEvent(const std::string &event, int atLeast, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return count(event) >= atLeast; }, timeout);
}

bool AppChannelProbe::waitForEvents(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return _events.size() >= count; }, timeout);
}

engine::ValueMap AppChannelProbe::last(const std::string &event) const
{
    for (auto it = _events.rbegin(); it != _events.rend(); ++it) {
        if (eventNameOf(*it) == event)
            return *it;
    }
    return {};
}

} // namespace palimo::test
