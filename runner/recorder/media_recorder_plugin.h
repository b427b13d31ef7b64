#pragma once

#include "engine/plugin_registrar.h"

namespace palimo::runner {

/// Host end of palimo_desk/media_recorder. Not built yet: every method answers
/// not-implemented.
class MediaRecorderPlugin {
public:
    static void registerWith(engine::PluginRegistrar &registrar);
};

} // namespace palimo::runner
