#include "usb_transport_plugin.h"

#include "runner/plugins/placeholder_plugin.h"

namespace palimo::runner {

void UsbTransportPlugin::registerWith(engine::PluginRegistrar &registrar)
{
    PlaceholderPlugin::registerWith(registrar, "palimo_desk/usb_transport");
}

} // namespace palimo::runner
