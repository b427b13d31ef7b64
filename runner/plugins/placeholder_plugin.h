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
class PlaceholderPlugin {
public:
    static std::shared_ptr<PlaceholderPlugin> registerWith(engine::PluginRegistrar &registrar,
                                                           const std::string &channelName);

private:
    PlaceholderPlugin(engine::BinaryMessenger &messenger, const std::string &channelName);

    engine::MethodChannel _channel;
    engine::EventChannel _events;
    EventSinkSlot _sink;
};

} // namespace palimo::runner
