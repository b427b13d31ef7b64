#include "placeholder_plugin.h"

namespace palimo::runner {

PlaceholderPlugin::PlaceholderPlugin(engine::BinaryMessenger &messenger, const std::string &channelName)
    : _channel(messenger, channelName), _events(messenger, channelName + "_events")
{
}

std::shared_ptr<PlaceholderPlugin> PlaceholderPlugin::registerWith(engine::PluginRegistrar &registrar,
                                                                   const std::string &channelName)
{
    std::shared_ptr<PlaceholderPlugin> plugin(new PlaceholderPlugin(registrar.messenger(), channelName));
    plugin->_channel.setMethodCallHandler(
        [](const engine::MethodCall &, engine::MethodReply reply) { reply.notImplemented(); });
    plugin->_events.setStreamHandler(plugin->_sink.streamHandler());
    registrar.keep(plugin);
    return plugin;
}

} // namespace palimo::runner
