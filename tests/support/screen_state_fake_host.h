#pragma once

#include "engine/binary_messenger.h"
#include "engine/value.h"
#include "tests/support/fake_host.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace palimo::test {

/// The host side of every channel the receiver screen uses, answering as the
/// host would in the simplest case and recording each call in one ordered log:
/// "<channel without prefix> <method>" (for example "media_decoder create"),
/// and "<events channel> listen" / "cancel" for the event channels. Secrets
/// live in memory with a ready identity, so pairing starts without RSA work.
/// The decoder's "ready" event for a picture of that size on texture 7, the
/// texture id `ScreenStateFakeHost` hands out.
inline engine::ValueMap readyEvent(std::int64_t width, std::int64_t height)
{
    return {{"event", "ready"}, {"textureId", 7}, {"width", width}, {"height", height}};
}

class ScreenStateFakeHost {
public:
    struct Call {
        std::string name; // "<channel> <method>"
        engine::Value arguments;
    };

    explicit ScreenStateFakeHost(engine::BinaryMessenger &hostMessenger);
    ~ScreenStateFakeHost();
    ScreenStateFakeHost(const ScreenStateFakeHost &) = delete;
    ScreenStateFakeHost &operator=(const ScreenStateFakeHost &) = delete;

    std::vector<Call> calls;
    /// Replies given instead of the default, by "<channel> <method>".
    std::map<std::string, engine::MethodResult> replies;
    std::map<std::string, std::string> secrets;
    /// Called with each call's name as it arrives, before the reply.
    std::function<void(const std::string &name)> onCall;
    /// Texture id "create" replies.
    std::int64_t textureId = 7;
    /// Calls by name that get no reply until `release` (a host that takes its time).
    std::set<std::string> hold;
    /// Answers the held calls of `name` as they would have been answered.
    void release(const std::string &name);
    int heldCount() const { return _host.heldCount(); }

    /// The call names in order, leaving out the per-packet media calls
    /// (decodeVideo, decodeAudio, appendVideo, appendAudio) unless asked.
    std::vector<std::string> names(bool withMedia = false) const;
    /// The calls of one name, in order.
    std::vector<engine::Value> argumentsOf(const std::string &name) const;
    int count(const std::string &name) const;
    void clear() { calls.clear(); }

    /// Adds "paired_devices" with one device, so the QR code is not shown.
    void pairDevice(const std::string &deviceId, const std::string &credential);

    void sendDecoderEvent(engine::ValueMap event);
    void sendRecorderEvent(engine::ValueMap event);
    void sendUsbEvent(engine::ValueMap event);
    /// The host's call to App on palimo_desk/mac_system, without reply.
    void sendMenuAction(const std::string &action);

private:
    engine::MethodResult _answer(const FakeHost::Call &call);

    FakeHost _host;
};

} // namespace palimo::test
