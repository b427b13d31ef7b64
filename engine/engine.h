#pragma once

#include "app_entry.h"
#include "binary_messenger.h"
#include "plugin_registrar.h"
#include "texture_registry.h"

#include <memory>

namespace palimo::engine {

/// One running engine: the messenger with both ends, the texture registry and
/// the plugin registry. Tests build one without a view.
class Engine {
public:
    Engine();

    BinaryMessenger &appMessenger() { return _messenger->appEnd(); }
    BinaryMessenger &hostMessenger() { return _messenger->hostEnd(); }
    TextureRegistry &textures() { return _textures; }
    PluginRegistry &plugins() { return _plugins; }
    PluginRegistrar &registrarFor(const std::string &key) { return _plugins.registrarFor(key); }
    AppContext appContext() { return AppContext{appMessenger(), _textures}; }

private:
    std::shared_ptr<MessengerCore> _messenger;
    TextureRegistry _textures;
    PluginRegistry _plugins;
};

} // namespace palimo::engine
