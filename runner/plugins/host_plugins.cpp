#include "host_plugins.h"

#include "engine/engine_view_controller.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "runner/system/mac_system_plugin.h"
#include "runner/usb/usb_transport_plugin.h"

namespace palimo::runner {

void HostPlugins::registerWith(engine::EngineViewController &view, QWidget *window)
{
    // The order matters to nobody but is fixed: decoder, system, recorder, USB.
    MediaDecoderPlugin::registerWith(view.registrarFor("MediaDecoderPlugin"));
    MacSystemPlugin::registerWith(view.registrarFor("MacSystemPlugin"), window);
    MediaRecorderPlugin::registerWith(view.registrarFor("MediaRecorderPlugin"));
    UsbTransportPlugin::registerWith(view.registrarFor("UsbTransportPlugin"));
}

} // namespace palimo::runner
