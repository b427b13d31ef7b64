#include "mac_system_plugin.h"

#include "runner/plugins/placeholder_plugin.h"

namespace palimo::runner {

void MacSystemPlugin::registerWith(engine::PluginRegistrar &registrar, QWidget *)
{
    PlaceholderPlugin::registerWith(registrar, "palimo_desk/mac_system");
}

} // namespace palimo::runner
