#pragma once

#include "engine/plugin_registrar.h"

namespace palimo::runner {

/// Host end of palimo_desk/usb_transport. Not built yet: every method answers
/// not-implemented.
class UsbTransportPlugin {
public:
    static void registerWith(engine::PluginRegistrar &registrar);
};

} // namespace palimo::runner
