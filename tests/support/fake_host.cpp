#include "fake_host.h"

namespace palimo::test {

namespace {
std::string keyOf(const std::string &channel, const std::string &method)
{
    return channel + "#" + method;
}
} // namespace

FakeHost::FakeHost(engine::BinaryMessenger &hostMessenger, const std::vector<std::string> &methodChannels,
                   const std::vector<std::string> &eventChannels)
{
    for (const std::string &name : methodChannels) {
        auto channel = std::make_unique<engine::MethodChannel>(hostMessenger, name);
        channel->setMethodCallHandler([this, name](const engine::MethodCall &call, engine::MethodReply reply) {
            _calls.push_back(Call{name, call.method, call.arguments});
            const Call arrived = _calls.back();
            if (onCall)
                onCall(arrived);
            if (holds && holds(arrived)) {
                _held.push_back({arrived, std::move(reply)});
                return;
            }
            reply.send(_answerTo(arrived));
        });
        _channels.emplace(name, std::move(channel));
    }
    for (const std::string &name : eventChannels) {
        auto channel = std::make_unique<engine::EventChannel>(hostMessenger, name);
        channel->setStreamHandler(engine::StreamHandler{
            [this, name](const engine::Value &, engine::EventSink sink) -> std::optional<engine::StreamError> {
                ++_listens[name];
                _sinks[name] = sink;
                if (onListen)
                    onListen(name, true);
                return std::nullopt;
            },
            [this, name](const engine::Value &) -> std::optional<engine::StreamError> {
                ++_cancels[name];
                _sinks.erase(name);
                if (onListen)
                    onListen(name, false);
                return std::nullopt;
            }});
        _eventChannels.push_back(std::move(channel));
    }
}

FakeHost::~FakeHost()
{
    for (auto &[name, channel] : _channels)
        channel->setMethodCallHandler({});
    for (auto &channel : _eventChannels)
        channel->setStreamHandler({});
}

engine::MethodResult FakeHost::_answerTo(const Call &call)
{
    const std::string key = keyOf(call.channel, call.method);
    if (auto once = _onceAnswers.find(key); once != _onceAnswers.end() && !once->second.empty()) {
        const Answer answer = std::move(once->second.front());
        once->second.pop_front();
        return answer(call.arguments);
    }
    if (const auto found = _answers.find(key); found != _answers.end())
        return found->second(call.arguments);
    return defaultAnswer ? defaultAnswer(call) : engine::MethodResult::success();
}

void FakeHost::answer(const std::string &channel, const std::string &method, Answer answer)
{
    _answers[keyOf(channel, method)] = std::move(answer);
}

void FakeHost::answer(const std::string &channel, const std::string &method, engine::MethodResult result)
{
    answer(channel, method, [result](const engine::Value &) { return result; });
}

void FakeHost::answerOnce(const std::string &channel, const std::string &method, Answer answer)
{
    _onceAnswers[keyOf(channel, method)].push_back(std::move(answer));
}

void FakeHost::release(const Which &which)
{
    std::vector<Held> kept;
    std::vector<Held> answered;
    for (Held &held : _held)
        (which(held.call) ? answered : kept).push_back(std::move(held));
    _held = std::move(kept);
    for (Held &held : answered)
        held.reply.send(_answerTo(held.call));
}

void FakeHost::sendEvent(const std::string &channel, engine::Value event)
{
    if (const auto found = _sinks.find(channel); found != _sinks.end())
        found->second.success(std::move(event));
}

void FakeHost::sendError(const std::string &channel, const std::string &code, const std::string &message)
{
    if (const auto found = _sinks.find(channel); found != _sinks.end())
        found->second.error(code, message);
}

bool FakeHost::hasListener(const std::string &channel) const
{
    return _sinks.contains(channel);
}

int FakeHost::listens(const std::string &channel) const
{
    const auto found = _listens.find(channel);
    return found == _listens.end() ? 0 : found->second;
}

int FakeHost::cancels(const std::string &channel) const
{
    const auto found = _cancels.find(channel);
    return found == _cancels.end() ? 0 : found->second;
}

void FakeHost::callApp(const std::string &channel, const std::string &method, engine::Value arguments)
{
    _channels.at(channel)->invokeMethodWithoutReply(method, std::move(arguments));
}

std::vector<std::string> FakeHost::callNames() const
{
    std::vector<std::string> names;
    for (const Call &call : _calls)
        names.push_back(call.channel.substr(call.channel.find('/') + 1) + "." + call.method);
    return names;
}

} // namespace palimo::test
