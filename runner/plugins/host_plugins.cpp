#include "host_plugins.h"

#include "engine/engine_view_controller.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "runner/system/mac_system_plugin.h"
#include "runner/usb/usb_transport_plugin.h"

#include <QCoreApplication>

#include <chrono>

namespace palimo::runner {

void HostPlugins::registerWith(engine::EngineViewController &view, QWidget *window)
{
    // The order matters to nobody but is fixed: decoder, system, recorder, USB.
    MediaDecoderPlugin::registerWith(view.registrarFor("MediaDecoderPlugin"));
    MacSystemPlugin::registerWith(view.registrarFor("MacSystemPlugin"), window);
    std::weak_ptr<MediaRecorderPlugin> recorder =
        MediaRecorderPlugin::registerPlugin(view.registrarFor("MediaRecorderPlugin"));
    // A file without its index is lost: quitting finishes a running recording first, bounded in time.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window, [recorder] {
        if (auto plugin = recorder.lock())
            plugin->finishBeforeQuit(std::chrono::seconds(5));
    });
    UsbTransportPlugin::registerWith(view.registrarFor("UsbTransportPlugin"), window);
}

} // namespace palimo::runner
