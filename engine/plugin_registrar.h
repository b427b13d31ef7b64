#pragma once

#include "binary_messenger.h"
#include "texture_registry.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace palimo::engine {

/// What one host plugin gets from the engine: the host end of the messenger,
/// the texture registry, and a place to keep the plugin alive.
class PluginRegistrar {
public:
    PluginRegistrar(std::string key, BinaryMessenger &messenger, TextureRegistry &textures);

    const std::string &key() const { return _key; }
    BinaryMessenger &messenger() { return _messenger; }
    TextureRegistry &textures() { return _textures; }
    /// Keeps `plugin` alive for the life of the engine.
    void keep(std::shared_ptr<void> plugin) { _kept.push_back(std::move(plugin)); }

private:
    std::string _key;
    BinaryMessenger &_messenger;
    TextureRegistry &_textures;
    std::vector<std::shared_ptr<void>> _kept;
};

/// Hands out registrars by key and remembers the order of first requests.
class PluginRegistry {
public:
    PluginRegistry(BinaryMessenger &messenger, TextureRegistry &textures);

    PluginRegistrar &registrarFor(const std::string &key);
    const std::vector<std::string> &registrationOrder() const { return _order; }

private:
    BinaryMessenger &_messenger;
    TextureRegistry &_textures;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> _registrars;
    std::vector<std::string> _order;
};

} // namespace palimo::engine
