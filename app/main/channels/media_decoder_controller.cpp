#include "media_decoder_controller.h"

#include "channel_call_error.h"
#include "engine/channel_names.h"
#include "host_event_entries.h"
#include "media_call_arguments.h"

#include <algorithm>
#include <cmath>

namespace palimo::app {

namespace {
constexpr const char *kChannelName = engine::channels::kMediaDecoder;
constexpr const char *kEventChannelName = engine::channels::kMediaDecoderEvents;

const QString kWaitingForAudio = QStringLiteral("Waiting for live audio\u2026");
const QString kPreparingAudio = QStringLiteral("Preparing audio\u2026");
const QString kResynchronizingAudio = QStringLiteral("Resynchronizing audio\u2026");
const QString kAudioUnavailable = QStringLiteral("Device audio unavailable");
const QString kDecoderError = QStringLiteral("Media decoder error");

} // namespace

MediaDecoderController::MediaDecoderController(engine::BinaryMessenger &messenger)
    : ChannelClient(messenger, kChannelName, kEventChannelName)
{}

MediaDecoderController::~MediaDecoderController() = default;

QCoro::Task<> MediaDecoderController::initialize()
{
    const LifetimeToken::Watch alive = lifetime();
    listenToEvents();
    const engine::MethodResult result = co_await channel().invokeMethod("create");
    const engine::Value value = ChannelCallError::valueOrThrow(kChannelName, "create", result);
    if (!alive)
        co_return;
    _textureId = value.isInt() ? std::optional<std::int64_t>(value.asInt()) : std::nullopt;
    notifyListeners();
}

QCoro::Task<> MediaDecoderController::setVolume(double volume)
{
    // std::clamp passes NaN through; no number at all keeps the volume.
    if (!std::isfinite(volume))
        co_return;
    _volume = std::clamp(volume, 0.0, 1.0);
    notifyListeners();
    const engine::MethodResult result = co_await channel().invokeMethod("setVolume", engine::Value(_volume));
    ChannelCallError::valueOrThrow(kChannelName, "setVolume", result);
}

QCoro::Task<> MediaDecoderController::setMuted(bool muted)
{
    _muted = muted;
    notifyListeners();
    const engine::MethodResult result = co_await channel().invokeMethod("setMuted", engine::Value(muted));
    ChannelCallError::valueOrThrow(kChannelName, "setMuted", result);
}

QCoro::Task<> MediaDecoderController::play()
{
    if (_disposed || _playing)
        co_return;
    _playing = true;
    _hasFrame = false;
    _audioStatus = kWaitingForAudio;
    _error.reset();
    notifyListeners();
    const engine::MethodResult result = co_await channel().invokeMethod("play");
    ChannelCallError::valueOrThrow(kChannelName, "play", result);
}

QCoro::Task<> MediaDecoderController::stop()
{
    if (_disposed || !_playing)
        co_return;
    _playing = false;
    _hasFrame = false;
    _audioStatus.reset();
    _error.reset();
    notifyListeners();
    const engine::MethodResult result = co_await channel().invokeMethod("stop");
    ChannelCallError::valueOrThrow(kChannelName, "stop", result);
}

void MediaDecoderController::decodeVideo(engine::Bytes data, std::int64_t ptsUs)
{
    if (_disposed || data.empty())
        return;
    _invoke("decodeVideo", sampleArguments(std::move(data), ptsUs));
}

void MediaDecoderController::decodeAudio(engine::Bytes data, std::int64_t ptsUs)
{
    if (_disposed || data.empty())
        return;
    _invoke("decodeAudio", sampleArguments(std::move(data), ptsUs));
}

void MediaDecoderController::configureAudio(engine::Bytes audioSpecificConfig, std::int64_t sampleRate,
                                            std::int64_t channels)
{
    if (_disposed || audioSpecificConfig.empty())
        return;
    _audioStatus = kPreparingAudio;
    notifyListeners();
    _invoke("configureAudio", audioConfigArguments(std::move(audioSpecificConfig), sampleRate, channels));
}

void MediaDecoderController::audioDiscontinuity()
{
    _audioStatus = kResynchronizingAudio;
    notifyListeners();
    _invoke("audioDiscontinuity");
}

void MediaDecoderController::audioUnavailable(std::optional<QString> reason)
{
    _audioStatus = reason ? *reason : kAudioUnavailable;
    notifyListeners();
    _invoke("audioUnavailable");
}

void MediaDecoderController::dispose()
{
    _disposed = true;
    _keyframeNeeded = {};
    ChannelClient::dispose();
    channel().invokeMethodWithoutReply("dispose");
}

void MediaDecoderController::_invoke(const std::string &method, engine::Value arguments)
{
    channel()
        .invokeMethod(method, std::move(arguments))
        .then([this, alive = lifetime()](const engine::MethodResult &result) {
            if (alive && !result.isSuccess())
                _failWith(failureText(result));
        });
}

void MediaDecoderController::_failWith(QString text)
{
    _error = std::move(text);
    notifyListeners();
}

void MediaDecoderController::handleEventError(const engine::StreamError &error)
{
    _failWith(QString::fromStdString(error.code + ": " + error.message));
}

void MediaDecoderController::handleEvent(const std::string &kind, const engine::Value &event)
{
    const HostEventEntries entries(event);
    if (kind == "keyframeNeeded") {
        if (_keyframeNeeded)
            _keyframeNeeded();
        return;
    }
    if (kind == "ready") {
        _textureId = entries.integer("textureId");
        _width = entries.integer("width");
        _height = entries.integer("height");
        _hasFrame = true;
        _error.reset();
    } else if (kind == "audioReady") {
        _audioStatus.reset();
    } else if (kind == "audioUnavailable") {
        _audioStatus = entries.text("message").value_or(kAudioUnavailable);
    } else if (kind == "audioDiscontinuity") {
        _audioStatus = kResynchronizingAudio;
    } else if (kind == "waitingForKeyframe") {
        _hasFrame = false;
        _error.reset();
    } else if (kind == "playbackStopped") {
        _playing = false;
        _hasFrame = false;
        _audioStatus.reset();
    } else if (kind == "error") {
        _error = entries.text("message").value_or(kDecoderError);
    }
    notifyListeners();
}

} // namespace palimo::app
