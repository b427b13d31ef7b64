#pragma once

#include "binary_messenger.h"
#include "method_channel.h"
#include "value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace palimo::engine {

/// The host's handle for sending events to App's current subscription.
/// Events sent while App has no subscription are dropped. Main thread only.
class EventSink {
public:
    EventSink() = default;
    EventSink(BinaryMessenger &messenger, std::string channel);

    void success(Value event) const;
    void error(const std::string &code, const std::string &message, Value details = {}) const;
    void endOfStream() const;
    explicit operator bool() const { return _messenger != nullptr; }

private:
    BinaryMessenger *_messenger = nullptr;
    std::string _channel;
};

struct StreamError {
    std::string code;
    std::string message;
};

/// Host-side handlers of an event channel. `onListen` gets the sink to keep;
/// `onCancel` tells the host to drop it. Either may return an error.
struct StreamHandler {
    std::function<std::optional<StreamError>(const Value &arguments, EventSink sink)> onListen;
    std::function<std::optional<StreamError>(const Value &arguments)> onCancel;
};

/// App's subscription to an event channel. After `cancel` nothing more is
/// delivered, not even events that were already on their way.
class EventSubscription {
public:
    void cancel();
    bool isCancelled() const { return _cancelled; }

private:
    friend class EventChannel;
    BinaryMessenger *_messenger = nullptr;
    std::string _channel;
    bool _cancelled = false;
};

class EventChannel {
public:
    using EventCallback = std::function<void(const Value &event)>;
    using ErrorCallback = std::function<void(const StreamError &error)>;
    using DoneCallback = std::function<void()>;

    EventChannel(BinaryMessenger &messenger, std::string name);

    const std::string &name() const { return _name; }

    /// Host side: installs (or with empty handlers removes) the stream handler.
    void setStreamHandler(StreamHandler handler);

    /// App side: subscribes; the host's `onListen` runs on a later turn.
    /// A new subscription replaces the previous one on this channel.
    std::shared_ptr<EventSubscription> listen(EventCallback onEvent, ErrorCallback onError = {},
                                              DoneCallback onDone = {}, Value arguments = {});

private:
    BinaryMessenger &_messenger;
    std::string _name;
};

} // namespace palimo::engine
