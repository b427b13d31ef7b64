#pragma once

#include "engine/plugin_registrar.h"

namespace palimo::runner {

/// Host end of palimo_desk/media_decoder. Not built yet: every method answers
/// not-implemented.
class MediaDecoderPlugin {
public:
    static void registerWith(engine::PluginRegistrar &registrar);
};

} // namespace palimo::runner
