#include "engine.h"

namespace palimo::engine {

Engine::Engine() : _messenger(MessengerCore::create()), _plugins(_messenger->hostEnd(), _textures) {}

} // namespace palimo::engine
