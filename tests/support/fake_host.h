#pragma once

#include "engine/binary_messenger.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace palimo::test {

/// The host end of a set of method and event channels in a test: records
/// every call in arrival order, answers with what the test scripted (success
/// with no value by default), can hold replies back, and keeps each event
/// channel's sink so that the test can send events. Main thread.
class FakeHost {
public:
    struct Call {
        std::string channel;
        std::string method;
        engine::Value arguments;
    };
    using Answer = std::function<engine::MethodResult(const engine::Value &arguments)>;
    using Which = std::function<bool(const Call &)>;

    FakeHost(engine::BinaryMessenger &hostMessenger, const std::vector<std::string> &methodChannels,
             const std::vector<std::string> &eventChannels);
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    /// Every later `method` call on `channel` is answered by `answer`.
    void answer(const std::string &channel, const std::string &method, Answer answer);
    void answer(const std::string &channel, const std::string &method, engine::MethodResult result);
    /// The next `method` call on `channel` is answered by `answer`, before
    /// the lasting answers; several queue up.
    void answerOnce(const std::string &channel, const std::string &method, Answer answer);
    /// Answers calls that nothing scripted (success with no value unless set).
    std::function<engine::MethodResult(const Call &)> defaultAnswer;

    /// Calls for which this holds get no reply until `release`.
    Which holds;
    /// Answers the held calls `which` picks as they would have been answered.
    void release(const Which &which);
    int heldCount() const { return static_cast<int>(_held.size()); }

    /// Called with each call as it arrives, before its reply.
    std::function<void(const Call &)> onCall;
    /// Called as App listens to (true) or cancels (false) an event channel.
    std::function<void(const std::string &channel, bool listening)> onListen;

    /// Sends `event` on the event channel's current sink (lost when none).
    void sendEvent(const std::string &channel, engine::Value event);
    void sendError(const std::string &channel, const std::string &code, const std::string &message);
    bool hasListener(const std::string &channel) const;
    int listens(const std::string &channel) const;
    int cancels(const std::string &channel) const;
    /// The host's call to App on one of the method channels, without reply.
    void callApp(const std::string &channel, const std::string &method, engine::Value arguments);

    const std::vector<Call> &calls() const { return _calls; }
    /// "channel-suffix.method" of every call, e.g. "mac_system.getSecret".
    std::vector<std::string> callNames() const;
    void clearCalls() { _calls.clear(); }

private:
    struct Held {
        Call call;
        engine::MethodReply reply;
    };
    engine::MethodResult _answerTo(const Call &call);

    std::map<std::string, std::unique_ptr<engine::MethodChannel>> _channels;
    std::vector<std::unique_ptr<engine::EventChannel>> _eventChannels;
    std::map<std::string, engine::EventSink> _sinks;
    std::map<std::string, int> _listens;
    std::map<std::string, int> _cancels;
    std::map<std::string, Answer> _answers;
    std::map<std::string, std::deque<Answer>> _onceAnswers;
    std::vector<Call> _calls;
    std::vector<Held> _held;
};

} // namespace palimo::test
