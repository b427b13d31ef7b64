#include "media_decoder_plugin.h"

#include "runner/plugins/placeholder_plugin.h"

namespace palimo::runner {

void MediaDecoderPlugin::registerWith(engine::PluginRegistrar &registrar)
{
    PlaceholderPlugin::registerWith(registrar, "palimo_desk/media_decoder");
}

} // namespace palimo::runner
