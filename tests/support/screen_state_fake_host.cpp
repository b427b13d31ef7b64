#include "screen_state_fake_host.h"

#include "engine/channel_names.h"
#include "tests/support/plm3_test_identity.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace palimo::test {

namespace {

constexpr const char *kPrefix = "palimo_desk/";

std::string shortName(const std::string &channel)
{
    return channel.substr(std::string(kPrefix).size());
}

bool isMediaCall(const std::string &name)
{
    for (const char *method : {" decodeVideo", " decodeAudio", " appendVideo", " appendAudio"}) {
        if (name.ends_with(method))
            return true;
    }
    return false;
}

} // namespace

ScreenStateFakeHost::ScreenStateFakeHost(engine::BinaryMessenger &hostMessenger)
    : _system(hostMessenger, engine::channels::kSystem), _decoder(hostMessenger, engine::channels::kMediaDecoder),
      _recorder(hostMessenger, engine::channels::kMediaRecorder), _usb(hostMessenger, engine::channels::kUsbTransport),
      _decoderEvents(hostMessenger, engine::channels::kMediaDecoderEvents),
      _recorderEvents(hostMessenger, engine::channels::kMediaRecorderEvents),
      _usbEvents(hostMessenger, engine::channels::kUsbTransportEvents)
{
    secrets["receiver_id"] = "ScreenStateReceiverAb234";
    secrets["tls_certificate"] = testIdentityPem().certificate.toStdString();
    secrets["tls_private_key"] = testIdentityPem().privateKey.toStdString();

    for (engine::MethodChannel *channel : {&_system, &_decoder, &_recorder, &_usb}) {
        const std::string name = channel->name();
        channel->setMethodCallHandler([this, name](const engine::MethodCall &call, engine::MethodReply reply) {
            _handle(name, call, std::move(reply));
        });
    }
    _decoderEvents.setStreamHandler(_streamHandler(_decoderEvents.name(), &_decoderSink));
    _recorderEvents.setStreamHandler(_streamHandler(_recorderEvents.name(), &_recorderSink));
    _usbEvents.setStreamHandler(_streamHandler(_usbEvents.name(), &_usbSink));
}

ScreenStateFakeHost::~ScreenStateFakeHost()
{
    for (engine::MethodChannel *channel : {&_system, &_decoder, &_recorder, &_usb})
        channel->setMethodCallHandler({});
    for (engine::EventChannel *channel : {&_decoderEvents, &_recorderEvents, &_usbEvents})
        channel->setStreamHandler({});
}

engine::StreamHandler ScreenStateFakeHost::_streamHandler(const std::string &channel, engine::EventSink *sink)
{
    const std::string name = shortName(channel);
    return engine::StreamHandler{
        [this, name, sink](const engine::Value &, engine::EventSink newSink) -> std::optional<engine::StreamError> {
            calls.push_back({name + " listen", {}});
            *sink = newSink;
            return std::nullopt;
        },
        [this, name, sink](const engine::Value &) -> std::optional<engine::StreamError> {
            calls.push_back({name + " cancel", {}});
            *sink = engine::EventSink();
            return std::nullopt;
        }};
}

void ScreenStateFakeHost::_handle(const std::string &channel, const engine::MethodCall &call, engine::MethodReply reply)
{
    const std::string name = shortName(channel) + " " + call.method;
    calls.push_back({name, call.arguments});
    if (onCall)
        onCall(name);
    if (hold.count(name)) {
        _held.push_back({channel, call, std::move(reply)});
        return;
    }
    _answer(channel, call, std::move(reply));
}

void ScreenStateFakeHost::release(const std::string &name)
{
    std::vector<Held> kept;
    std::vector<Held> answered;
    for (Held &held : _held)
        (shortName(held.channel) + " " + held.call.method == name ? answered : kept).push_back(std::move(held));
    _held = std::move(kept);
    for (Held &held : answered)
        _answer(held.channel, held.call, std::move(held.reply));
}

void ScreenStateFakeHost::_answer(const std::string &channel, const engine::MethodCall &call, engine::MethodReply reply)
{
    const std::string name = shortName(channel) + " " + call.method;
    if (auto configured = replies.find(name); configured != replies.end()) {
        reply.send(configured->second);
        return;
    }
    if (name == "mac_system getSecret") {
        auto found = call.arguments.isString() ? secrets.find(call.arguments.asString()) : secrets.end();
        reply.success(found == secrets.end() ? engine::Value() : engine::Value(found->second));
    } else if (name == "mac_system setSecret") {
        const engine::Value *key = call.arguments.find("key");
        const engine::Value *value = call.arguments.find("value");
        if (key && value && key->isString() && value->isString())
            secrets[key->asString()] = value->asString();
        reply.success();
    } else if (name == "media_decoder create") {
        reply.success(textureId);
    } else if (name == "usb_transport listUsbDevices") {
        reply.success(engine::ValueList{});
    } else {
        reply.success();
    }
}

std::vector<std::string> ScreenStateFakeHost::names(bool withMedia) const
{
    std::vector<std::string> result;
    for (const Call &call : calls) {
        if (withMedia || !isMediaCall(call.name))
            result.push_back(call.name);
    }
    return result;
}

std::vector<engine::Value> ScreenStateFakeHost::argumentsOf(const std::string &name) const
{
    std::vector<engine::Value> result;
    for (const Call &call : calls) {
        if (call.name == name)
            result.push_back(call.arguments);
    }
    return result;
}

int ScreenStateFakeHost::count(const std::string &name) const
{
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const Call &call) { return call.name == name; }));
}

void ScreenStateFakeHost::pairDevice(const std::string &deviceId, const std::string &credential)
{
    nlohmann::ordered_json devices = nlohmann::ordered_json::object();
    devices[deviceId] = credential;
    secrets["paired_devices"] = devices.dump();
}

void ScreenStateFakeHost::sendDecoderEvent(engine::ValueMap event)
{
    _decoderSink.success(std::move(event));
}

void ScreenStateFakeHost::sendRecorderEvent(engine::ValueMap event)
{
    _recorderSink.success(std::move(event));
}

void ScreenStateFakeHost::sendUsbEvent(engine::ValueMap event)
{
    _usbSink.success(std::move(event));
}

void ScreenStateFakeHost::sendMenuAction(const std::string &action)
{
    _system.invokeMethodWithoutReply("menuAction", action);
}

} // namespace palimo::test
