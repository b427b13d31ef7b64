#include "media_recorder_plugin.h"

#include "runner/plugins/placeholder_plugin.h"

namespace palimo::runner {

void MediaRecorderPlugin::registerWith(engine::PluginRegistrar &registrar)
{
    PlaceholderPlugin::registerWith(registrar, "palimo_desk/media_recorder");
}

} // namespace palimo::runner
