#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

#include <QCoro/QCoroTask>

#include <string>

namespace palimo::app {

/// App's side of palimo_desk/mac_system: the calls it waits for, the
/// calls it only sends, and the handler of the host's own calls (the status
/// menu's actions). Main thread only.
class SystemChannelCalls {
public:
    explicit SystemChannelCalls(engine::BinaryMessenger &messenger);

    /// The reply's value; throws ChannelCallError for an error or a
    /// not-implemented reply.
    QCoro::Task<engine::Value> invoke(std::string method, engine::Value arguments = {});
    /// Sends without waiting; a failure is logged and otherwise dropped.
    void send(std::string method, engine::Value arguments);
    /// Installs the handler of the host's calls; an empty one removes it.
    void setCallHandler(engine::MethodCallHandler handler);

private:
    engine::MethodChannel _channel;
};

} // namespace palimo::app
