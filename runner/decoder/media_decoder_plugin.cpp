#include "media_decoder_plugin.h"

#include "runner/screenshot/screenshot_writer.h"

#include "engine/dispatch_queue.h"
#include "runner/audio/aac_audio_player.h"
#include "runner/media/media_playback_clock.h"
#include "runner/video/h264_frame_texture.h"
#include "runner/video/h264_video_toolbox_decoder.h"

#include "engine/channel_names.h"
#include "engine/main_queue.h"
#include "runner/plugin_support/channel_arguments.h"

namespace palimo::runner {

namespace {

constexpr double kBufferDelaySeconds = 0.1;

} // namespace

MediaDecoderPlugin::MediaDecoderPlugin(engine::TextureRegistry &textureRegistry) : _textureRegistry(textureRegistry) {}

MediaDecoderPlugin::~MediaDecoderPlugin()
{
    // A screenshot still being written finishes in its queue's retirement;
    // its reply is dropped with the engine.
    _disposeDecoder();
}

std::shared_ptr<MediaDecoderPlugin> MediaDecoderPlugin::registerWith(engine::PluginRegistrar &registrar)
{
    return attach(registrar, std::make_shared<MediaDecoderPlugin>(registrar.textures()),
                  {engine::channels::kMediaDecoder, engine::channels::kMediaDecoderEvents});
}

void MediaDecoderPlugin::handle(const engine::MethodCall &call, engine::MethodReply reply)
{
    const std::string &method = call.method;
    const engine::Value &arguments = call.arguments;
    if (method == "create") {
        _create(reply);
    } else if (method == "decodeVideo") {
        _decodeVideo(arguments, reply);
    } else if (method == "captureScreenshot") {
        _captureScreenshot(arguments, reply);
    } else if (method == "configureAudio") {
        _configureAudio(arguments, reply);
    } else if (method == "decodeAudio") {
        _decodeAudio(arguments, reply);
    } else if (method == "setMuted") {
        if (!arguments.isBool())
            return reply.error("INVALID_MUTE_VALUE", "Mute must be a boolean");
        if (_audioPlayer)
            _audioPlayer->setMuted(arguments.asBool());
        reply.success();
    } else if (method == "setVolume") {
        if (!arguments.isNumber())
            return reply.error("INVALID_VOLUME_VALUE", "Volume must be a number between zero and one");
        if (_audioPlayer)
            _audioPlayer->setVolume(*arguments.toDouble());
        reply.success();
    } else if (method == "play") {
        if (_clock)
            _clock->reset();
        sendEvent(engine::ValueMap{{"event", "waitingForKeyframe"}});
        reply.success();
    } else if (method == "stop") {
        if (_videoDecoder)
            _videoDecoder->reset();
        if (_audioPlayer)
            _audioPlayer->stopPlayback();
        if (_clock)
            _clock->reset();
        sendEvent(engine::ValueMap{{"event", "playbackStopped"}});
        reply.success();
    } else if (method == "audioUnavailable") {
        if (_audioPlayer)
            _audioPlayer->unavailable();
        reply.success();
    } else if (method == "audioDiscontinuity") {
        if (_audioPlayer)
            _audioPlayer->discontinuity();
        reply.success();
    } else if (method == "reset") {
        if (_videoDecoder)
            _videoDecoder->reset();
        if (_audioPlayer)
            _audioPlayer->reset();
        if (_clock)
            _clock->reset();
        sendEvent(engine::ValueMap{{"event", "waitingForKeyframe"}});
        reply.success();
    } else if (method == "dispose") {
        _disposeDecoder();
        reply.success();
    } else {
        reply.notImplemented();
    }
}

void MediaDecoderPlugin::_create(engine::MethodReply &reply)
{
    if (_textureId)
        return reply.success(*_textureId);

    auto texture = std::make_shared<H264FrameTexture>();
    const std::int64_t textureId = _textureRegistry.registerTexture(texture);
    auto clock = std::make_shared<MediaPlaybackClock>(kBufferDelaySeconds);
    _texture = texture;
    _textureId = textureId;
    _clock = clock;

    // Events of the decoder and the player reach App through the current
    // sink; the callback does not keep the plugin alive.
    std::weak_ptr<MediaDecoderPlugin> weak = weak_from_this();
    MediaEventHandler forward = [weak](const engine::ValueMap &event) {
        if (auto self = weak.lock())
            self->sendEvent(event);
    };
    _videoDecoder = std::make_shared<H264VideoToolboxDecoder>(texture, _textureRegistry, textureId, clock, forward);
    _audioPlayer = std::make_shared<AacAudioPlayer>(clock, forward);
    reply.success(textureId);
}

void MediaDecoderPlugin::_decodeVideo(const engine::Value &arguments, engine::MethodReply &reply)
{
    const ChannelArguments entries(arguments);
    auto data = entries.bytes("data");
    const auto ptsUs = entries.int64("ptsUs");
    if (!data || !ptsUs || !_videoDecoder)
        return reply.error("INVALID_DECODER_STATE", "Create the media decoder before submitting H.264 data");
    // Bytes are immutable and shared: the decoder's copy can never change.
    _videoDecoder->enqueue(std::move(*data), *ptsUs);
    reply.success();
}

void MediaDecoderPlugin::_captureScreenshot(const engine::Value &arguments, engine::MethodReply &reply)
{
    std::shared_ptr<const AvFramePixelBuffer> frame = _texture ? _texture->latestFrame() : nullptr;
    if (!arguments.isString() || !frame)
        return reply.error("NO_FRAME", "A decoded frame is required");
    if (!_screenshotQueue)
        _screenshotQueue = engine::DispatchQueue::create("palimo.screenshot");
    // Converting, encoding and writing run on the worker; the reply follows
    // on the main thread once the file is written. The frame is held by
    // reference, so the texture may move on meanwhile.
    _screenshotQueue->async([frame = std::move(frame), path = arguments.asString(),
                             reply = std::make_shared<engine::MethodReply>(std::move(reply))]() mutable {
        auto failure = writeScreenshotPng(*frame, QString::fromStdString(path));
        engine::postToMain([reply, path = std::move(path), failure = std::move(failure)] {
            if (failure)
                reply->error("SCREENSHOT", failure->message.toStdString());
            else
                reply->success(path);
        });
    });
}

void MediaDecoderPlugin::_configureAudio(const engine::Value &arguments, engine::MethodReply &reply)
{
    const ChannelArguments entries(arguments);
    auto config = entries.bytes("audioSpecificConfig");
    const auto sampleRate = entries.number("sampleRate");
    const auto channels = entries.uint32("channels");
    if (!config || !sampleRate || !channels || !_audioPlayer)
        return reply.error("INVALID_AUDIO_CONFIGURATION", "AAC configuration is incomplete");
    _audioPlayer->configure(std::move(*config), *sampleRate, *channels);
    reply.success();
}

void MediaDecoderPlugin::_decodeAudio(const engine::Value &arguments, engine::MethodReply &reply)
{
    const ChannelArguments entries(arguments);
    auto data = entries.bytes("data");
    const auto ptsUs = entries.int64("ptsUs");
    if (!data || !ptsUs || !_audioPlayer)
        return reply.error("INVALID_AUDIO_STATE", "Configure AAC audio before submitting data");
    _audioPlayer->enqueue(std::move(*data), *ptsUs);
    reply.success();
}

void MediaDecoderPlugin::_disposeDecoder()
{
    if (_videoDecoder) {
        _videoDecoder->dispose();
        _videoDecoder.reset();
    }
    if (_audioPlayer) {
        _audioPlayer->dispose();
        _audioPlayer.reset();
    }
    _clock.reset();
    if (_textureId)
        _textureRegistry.unregisterTexture(*_textureId);
    _textureId.reset();
    _texture.reset();
}

} // namespace palimo::runner
