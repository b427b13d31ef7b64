#include "host_plugins.h"

#include "engine/engine_view_controller.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "runner/system/mac_system_plugin.h"
#include "runner/usb/usb_transport_plugin.h"

namespace palimo::runner {

void HostPlugins::registerWith(engine::EngineViewController &view, QWidget *window, QuitBudget *quit)
{
    // The program's window registers its own plugins in this order, always:
    // decoder, system (given the window), recorder, USB.
    MediaDecoderPlugin::registerWith(view.registrarFor("MediaDecoderPlugin"));
    MacSystemPlugin::registerWith(view.registrarFor("MacSystemPlugin"), window);
    std::weak_ptr<MediaRecorderPlugin> recorder =
        MediaRecorderPlugin::registerWith(view.registrarFor("MediaRecorderPlugin"));
    std::weak_ptr<UsbTransportPlugin> usb =
        UsbTransportPlugin::registerWith(view.registrarFor("UsbTransportPlugin"), AdbLocator(UsbSettings()), window);
    if (!quit)
        return;
    // A file without its index is lost, and a tunnel left behind points the
    // phone at a receiver that is gone: quitting does both, side by side.
    quit->add([recorder](QuitTurn turn) {
        if (auto plugin = recorder.lock())
            plugin->finishBeforeQuit(std::move(turn));
        else
            turn.done();
    });
    quit->add([usb](QuitTurn turn) {
        if (auto plugin = usb.lock())
            plugin->removeBeforeQuit(std::move(turn));
        else
            turn.done();
    });
}

} // namespace palimo::runner
