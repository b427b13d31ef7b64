#include "screen_state_fake_host.h"

#include "engine/channel_names.h"
#include "tests/support/plm3_test_identity.h"
#include "tests/support/security_fake_secret_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace palimo::test {

namespace {

constexpr const char *kPrefix = "palimo_desk/";

std::string shortName(const std::string &channel)
{
    return channel.substr(std::string(kPrefix).size());
}

std::string nameOf(const FakeHost::Call &call)
{
    return shortName(call.channel) + " " + call.method;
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
    : _host(hostMessenger,
            {engine::channels::kSystem, engine::channels::kMediaDecoder, engine::channels::kMediaRecorder,
             engine::channels::kUsbTransport},
            {engine::channels::kMediaDecoderEvents, engine::channels::kMediaRecorderEvents,
             engine::channels::kUsbTransportEvents})
{
    secrets["receiver_id"] = "ScreenStateReceiverAb234";
    secrets["tls_certificate"] = testIdentityPem().certificate.toStdString();
    secrets["tls_private_key"] = testIdentityPem().privateKey.toStdString();

    _host.onCall = [this](const FakeHost::Call &call) {
        const std::string name = nameOf(call);
        calls.push_back({name, call.arguments});
        if (onCall)
            onCall(name);
    };
    _host.onListen = [this](const std::string &channel, bool listening) {
        calls.push_back({shortName(channel) + (listening ? " listen" : " cancel"), {}});
    };
    _host.holds = [this](const FakeHost::Call &call) { return hold.count(nameOf(call)) > 0; };
    _host.defaultAnswer = [this](const FakeHost::Call &call) { return _answer(call); };
}

ScreenStateFakeHost::~ScreenStateFakeHost() = default;

void ScreenStateFakeHost::release(const std::string &name)
{
    _host.release([&](const FakeHost::Call &call) { return nameOf(call) == name; });
}

engine::MethodResult ScreenStateFakeHost::_answer(const FakeHost::Call &call)
{
    const std::string name = nameOf(call);
    if (auto configured = replies.find(name); configured != replies.end())
        return configured->second;
    if (name.starts_with("mac_system ")) {
        if (auto malformed = malformedSecretCall(name.substr(std::string("mac_system ").size()), call.arguments))
            return *malformed;
    }
    if (name == "mac_system getSecret") {
        auto found = call.arguments.isString() ? secrets.find(call.arguments.asString()) : secrets.end();
        return engine::MethodResult::success(found == secrets.end() ? engine::Value() : engine::Value(found->second));
    }
    if (name == "mac_system setSecret") {
        const engine::Value *key = call.arguments.find("key");
        const engine::Value *value = call.arguments.find("value");
        secrets[key->asString()] = value->asString();
        return engine::MethodResult::success();
    }
    if (name == "media_decoder create")
        return engine::MethodResult::success(textureId);
    if (name == "usb_transport listUsbDevices")
        return engine::MethodResult::success(engine::ValueList{});
    return engine::MethodResult::success();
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
    _host.sendEvent(engine::channels::kMediaDecoderEvents, std::move(event));
}

void ScreenStateFakeHost::sendRecorderEvent(engine::ValueMap event)
{
    _host.sendEvent(engine::channels::kMediaRecorderEvents, std::move(event));
}

void ScreenStateFakeHost::sendUsbEvent(engine::ValueMap event)
{
    _host.sendEvent(engine::channels::kUsbTransportEvents, std::move(event));
}

void ScreenStateFakeHost::sendMenuAction(const std::string &action)
{
    _host.callApp(engine::channels::kSystem, "menuAction", action);
}

} // namespace palimo::test
