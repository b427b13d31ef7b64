#include "recorder_fake_host.h"

namespace palimo::test {

RecorderFakeHost::RecorderFakeHost(engine::Engine &engine, std::vector<std::string> methodChannels,
                                   std::vector<std::string> eventChannels)
    : _engine(engine)
{
    for (const std::string &name : methodChannels) {
        auto channel = std::make_unique<engine::MethodChannel>(engine.hostMessenger(), name);
        channel->setMethodCallHandler([this, name](const engine::MethodCall &call, engine::MethodReply reply) {
            _calls.push_back(Call{name, call.method, call.arguments});
            const auto found = _answers.find(name + "#" + call.method);
            reply.send(found != _answers.end() ? found->second(call.arguments) : engine::MethodResult::success());
        });
        _channels.push_back(std::move(channel));
    }
    for (const std::string &name : eventChannels) {
        auto channel = std::make_unique<engine::EventChannel>(engine.hostMessenger(), name);
        channel->setStreamHandler(engine::StreamHandler{
            [this, name](const engine::Value &, engine::EventSink sink) -> std::optional<engine::StreamError> {
                _sinks[name] = sink;
                return std::nullopt;
            },
            [this, name](const engine::Value &) -> std::optional<engine::StreamError> {
                _sinks.erase(name);
                return std::nullopt;
            }});
        _eventChannels.push_back(std::move(channel));
    }
}

void RecorderFakeHost::answer(const std::string &channel, const std::string &method, Answer answer)
{
    _answers[channel + "#" + method] = std::move(answer);
}

void RecorderFakeHost::answer(const std::string &channel, const std::string &method, engine::MethodResult result)
{
    answer(channel, method, [result](const engine::Value &) { return result; });
}

void RecorderFakeHost::sendEvent(const std::string &channel, engine::Value event)
{
    if (const auto found = _sinks.find(channel); found != _sinks.end())
        found->second.success(std::move(event));
}

void RecorderFakeHost::sendError(const std::string &channel, const std::string &code, const std::string &message)
{
    if (const auto found = _sinks.find(channel); found != _sinks.end())
        found->second.error(code, message);
}

bool RecorderFakeHost::hasListener(const std::string &channel) const
{
    return _sinks.contains(channel);
}

std::vector<std::string> RecorderFakeHost::callNames() const
{
    std::vector<std::string> names;
    for (const Call &call : _calls)
        names.push_back(call.channel.substr(call.channel.find('/') + 1) + "." + call.method);
    return names;
}

} // namespace palimo::test
