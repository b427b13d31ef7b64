#pragma once

#include "engine/dispatch_queue.h"
#include "engine/texture_registry.h"
#include "runner/plugin_support/host_plugin.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace palimo::runner {

class AacAudioPlayer;
class H264FrameTexture;
class H264VideoToolboxDecoder;
class MediaPlaybackClock;

/// Host end of `palimo_desk/media_decoder` and its event channel
/// `palimo_desk/media_decoder_events`. Owns at most one decoder instance (frame
/// texture, playback clock, video decoder, audio player) between "create" and
/// "dispose", hands media to it, and writes screenshots of the latest frame.
///
/// Main thread only, and it never waits there: "dispose" hands the instance
/// over to its queues, and "captureScreenshot" writes the PNG on a worker and
/// replies once the file is written. Its own events ("waitingForKeyframe" for play and reset,
/// "playbackStopped") go to the sink inside the handler, before the reply;
/// the decoder's and the player's events are posted and arrive after it.
class MediaDecoderPlugin : public HostPlugin<MediaDecoderPlugin> {
public:
    explicit MediaDecoderPlugin(engine::TextureRegistry &textureRegistry);
    ~MediaDecoderPlugin();

    /// Creates the plugin on the registrar's textures and opens its channels;
    /// the registrar keeps it.
    static std::shared_ptr<MediaDecoderPlugin> registerWith(engine::PluginRegistrar &registrar);

    void handle(const engine::MethodCall &call, engine::MethodReply reply);

    /// The current instance's video decoder, or null outside "create"..."dispose".
    std::shared_ptr<H264VideoToolboxDecoder> videoDecoder() const { return _videoDecoder; }

private:
    void _create(engine::MethodReply &reply);
    void _decodeVideo(const engine::Value &arguments, engine::MethodReply &reply);
    void _captureScreenshot(const engine::Value &arguments, engine::MethodReply &reply);
    void _configureAudio(const engine::Value &arguments, engine::MethodReply &reply);
    void _decodeAudio(const engine::Value &arguments, engine::MethodReply &reply);
    void _disposeDecoder();

    engine::TextureRegistry &_textureRegistry;
    std::shared_ptr<H264FrameTexture> _texture;
    std::optional<std::int64_t> _textureId;
    std::shared_ptr<H264VideoToolboxDecoder> _videoDecoder;
    std::shared_ptr<AacAudioPlayer> _audioPlayer;
    std::shared_ptr<MediaPlaybackClock> _clock;
    std::shared_ptr<engine::DispatchQueue> _screenshotQueue; // made by the first screenshot
};

} // namespace palimo::runner
