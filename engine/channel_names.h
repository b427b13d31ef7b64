#pragma once

// The names of the channels between the App and the host. Both ends take
// them from here, so a rename on one side cannot leave the other talking
// to nobody. Each channel with events has an event channel of its own.
namespace palimo::engine::channels {

inline constexpr const char *kMediaDecoder = "palimo_desk/media_decoder";
inline constexpr const char *kMediaDecoderEvents = "palimo_desk/media_decoder_events";
inline constexpr const char *kMediaRecorder = "palimo_desk/media_recorder";
inline constexpr const char *kMediaRecorderEvents = "palimo_desk/media_recorder_events";
inline constexpr const char *kUsbTransport = "palimo_desk/usb_transport";
inline constexpr const char *kUsbTransportEvents = "palimo_desk/usb_transport_events";
inline constexpr const char *kSystem = "palimo_desk/mac_system";

} // namespace palimo::engine::channels
