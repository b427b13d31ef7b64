#pragma once

#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"
#include "runner/plugins/event_sink_slot.h"

#include <memory>
#include <string>

namespace palimo::runner {

/// A plugin that owns its method and event channel but implements nothing
/// yet: every call gets the not-implemented reply.
class PlaceholderPlugin : public std::enable_shared_from_this<PlaceholderPlugin> {
public:
    PlaceholderPlugin() = default;
    ~PlaceholderPlugin();

    static std::shared_ptr<PlaceholderPlugin> registerWith(engine::PluginRegistrar &registrar,
                                                           const std::string &channelName);

    void handle(const engine::MethodCall &call, engine::MethodReply reply);

private:
    EventSinkSlot _eventSink;
    std::unique_ptr<engine::MethodChannel> _channel;
    std::unique_ptr<engine::EventChannel> _events;
};

} // namespace palimo::runner
