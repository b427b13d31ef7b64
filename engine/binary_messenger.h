#pragma once

#include "value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace palimo::engine {

class MessengerCore;

/// One end (App or host) of the message link between App and the host.
///
/// Everything that crosses (a message, its reply) is delivered on a later turn
/// of the Qt main loop, first in, first out, which is what orders an event
/// sent by a handler before that handler's reply. Main thread only.
class BinaryMessenger {
public:
    /// Called once with the reply, or with nullopt when nobody on the other
    /// end handles the channel.
    using Reply = std::function<void(std::optional<Value>)>;
    using MessageHandler = std::function<void(const Value &message, Reply reply)>;

    /// Sends `message` to the other end's handler for `channel`. `onReply` may
    /// be empty when no answer is wanted.
    void send(const std::string &channel, Value message, Reply onReply = {});
    /// Installs (or, with an empty handler, removes) this end's handler.
    void setMessageHandler(const std::string &channel, MessageHandler handler);
    bool hasMessageHandler(const std::string &channel) const;

private:
    friend class MessengerCore;
    BinaryMessenger(MessengerCore &core, int side) : _core(core), _side(side) {}

    MessengerCore &_core;
    int _side;
    std::map<std::string, std::shared_ptr<MessageHandler>> _handlers;
};

/// Owns both ends of one App-host link.
class MessengerCore : public std::enable_shared_from_this<MessengerCore> {
public:
    static std::shared_ptr<MessengerCore> create();

    BinaryMessenger &appEnd() { return _app; }
    BinaryMessenger &hostEnd() { return _host; }

private:
    friend class BinaryMessenger;
    MessengerCore() : _app(*this, 0), _host(*this, 1) {}

    BinaryMessenger _app;
    BinaryMessenger _host;
};

} // namespace palimo::engine
