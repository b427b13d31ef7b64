#include "plugin_registrar.h"

namespace palimo::engine {

PluginRegistrar::PluginRegistrar(std::string key, BinaryMessenger &messenger, TextureRegistry &textures)
    : _key(std::move(key)), _messenger(messenger), _textures(textures)
{}

PluginRegistry::PluginRegistry(BinaryMessenger &messenger, TextureRegistry &textures)
    : _messenger(messenger), _textures(textures)
{}

PluginRegistrar &PluginRegistry::registrarFor(const std::string &key)
{
    auto &slot = _registrars[key];
    if (!slot) {
        slot = std::make_unique<PluginRegistrar>(key, _messenger, _textures);
        _order.push_back(key);
    }
    return *slot;
}

} // namespace palimo::engine
