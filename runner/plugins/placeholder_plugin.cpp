#include "placeholder_plugin.h"

namespace palimo::runner {

std::shared_ptr<PlaceholderPlugin> PlaceholderPlugin::registerWith(engine::PluginRegistrar &registrar,
                                                                   const std::string &channelName)
{
    auto plugin = std::make_shared<PlaceholderPlugin>();
    plugin->_channel = std::make_unique<engine::MethodChannel>(registrar.messenger(), channelName);
    plugin->_events = std::make_unique<engine::EventChannel>(registrar.messenger(), channelName + "_events");
    // The registrar keeps the plugin; the handler must not keep it too.
    std::weak_ptr<PlaceholderPlugin> weak = plugin;
    plugin->_channel->setMethodCallHandler([weak](const engine::MethodCall &call, engine::MethodReply reply) {
        if (auto self = weak.lock())
            self->handle(call, std::move(reply));
    });
    plugin->_events->setStreamHandler(plugin->_eventSink.streamHandler());
    registrar.keep(plugin);
    return plugin;
}

PlaceholderPlugin::~PlaceholderPlugin()
{
    // The sink's handlers point into this plugin: take them off the messenger.
    if (_events)
        _events->setStreamHandler({});
    if (_channel)
        _channel->setMethodCallHandler({});
}

void PlaceholderPlugin::handle(const engine::MethodCall &, engine::MethodReply reply)
{
    reply.notImplemented();
}

} // namespace palimo::runner
