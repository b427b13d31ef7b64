#include "runner/audio/aac_audio_player.h"

#include "engine/dispatch_queue.h"
#include "runner/audio/aac_decoder.h"
#include "runner/audio/audio_output.h"
#include "runner/audio/audio_player_node.h"
#include "runner/audio/pcm_buffer.h"
#include "runner/media/media_queue.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace palimo::runner {

Q_LOGGING_CATEGORY(lcAudioOutput, "palimo.audio.output")

namespace {

// Twice the 1024 frames of one AAC-LC packet.
constexpr std::int64_t kPcmBufferCapacity = 2048;

} // namespace

AacAudioPlayer::AacAudioPlayer(std::shared_ptr<MediaPlaybackClock> clock, EventHandler eventHandler)
    : _queue(engine::DispatchQueue::create("palimo.aac.decode")), _clock(std::move(clock)),
      _events(std::move(eventHandler)), _player(std::make_shared<AudioPlayerNode>()),
      _engine(std::make_unique<AudioOutput>())
{}

AacAudioPlayer::~AacAudioPlayer() = default;

void AacAudioPlayer::_queueStep(std::function<void(AacAudioPlayer &)> step)
{
    queueWeakStep<AacAudioPlayer>(*_queue, weak_from_this(), [step = std::move(step)](AacAudioPlayer &self) {
        if (!self._events.isDisposed())
            step(self);
    });
}

void AacAudioPlayer::configure(engine::Bytes audioSpecificConfig, double sampleRate, std::uint32_t channels)
{
    _queueStep([config = std::move(audioSpecificConfig), sampleRate, channels](AacAudioPlayer &self) {
        self._configureOnQueue(config, sampleRate, channels);
    });
}

void AacAudioPlayer::enqueue(engine::Bytes data, std::int64_t ptsUs)
{
    _queueStep([data = std::move(data), ptsUs](AacAudioPlayer &self) { self._decode(data, ptsUs); });
}

void AacAudioPlayer::setMuted(bool muted)
{
    _queueStep([muted](AacAudioPlayer &self) {
        self._volumeState.muted = muted;
        self._applyNodeVolume();
    });
}

void AacAudioPlayer::setVolume(double volume)
{
    // No number at all (NaN, an infinity) keeps the volume as it is.
    if (!std::isfinite(volume))
        return;
    const double clamped = std::clamp(volume, 0.0, 1.0);
    _queueStep([clamped](AacAudioPlayer &self) {
        self._volumeState.volume = static_cast<float>(clamped);
        self._applyNodeVolume();
    });
}

void AacAudioPlayer::stopPlayback()
{
    _queueStep([](AacAudioPlayer &self) { self._resetPlayback(true); });
}

void AacAudioPlayer::reset()
{
    _queueStep([](AacAudioPlayer &self) { self._resetPlayback(false); });
}

void AacAudioPlayer::discontinuity()
{
    _queueStep([](AacAudioPlayer &self) {
        self._resetPlayback(true);
        self._emit({{"event", "audioDiscontinuity"}});
    });
}

void AacAudioPlayer::unavailable(std::optional<std::string> message)
{
    _queueStep([message = std::move(message)](AacAudioPlayer &self) {
        self._resetPlayback(false);
        self._emitUnavailable(message.value_or("Device playback audio is unavailable"));
    });
}

void AacAudioPlayer::dispose()
{
    // No event is delivered from now on; the output stops once the work
    // queued before has run. The step holds the player so that it runs.
    _events.markDisposed();
    _queue->async([self = shared_from_this()] {
        self->_resetPlayback(false);
        self->_engine->stop();
    });
}

void AacAudioPlayer::_configureOnQueue(const engine::Bytes &audioSpecificConfig, double sampleRate,
                                       std::uint32_t channels)
{
    if (channels == 0 || !(sampleRate > 0) || _events.isDisposed())
        return;
    _resetPlayback(false);

    // The decoder refuses rates beyond the integer range, so the prebuffer
    // below always fits.
    auto converter = AacDecoder::create(audioSpecificConfig.span(), PcmFormat{sampleRate, channels});
    if (!converter) {
        _emitUnavailable("Unable to create the AAC decoder");
        return;
    }
    _engine->connect(_player, converter->pcmFormat());
    _applyNodeVolume();
    if (auto error = _engine->start()) {
        _emitUnavailable("Unable to start Mac audio output: " + *error);
        return;
    }
    _converter = std::move(converter);
    _prebufferFrames = static_cast<std::int64_t>(sampleRate * 0.1);
    _configured = true;
}

void AacAudioPlayer::_decode(const engine::Bytes &data, std::int64_t ptsUs)
{
    if (_events.isDisposed() || !_configured || data.empty() || !_converter)
        return;
    auto buffer = PcmBuffer::create(_converter->pcmFormat().channels, kPcmBufferCapacity);
    if (!buffer) {
        _emitUnavailable("Unable to allocate a PCM output buffer");
        return;
    }
    std::optional<std::string> error;
    if (!_converter->decode(data.span(), *buffer, error) || buffer->frameLength() == 0) {
        _emitUnavailable("AAC decoding failed: " + error.value_or("unknown error"));
        return;
    }
    _clock->anchorAudio(ptsUs);
    const std::int64_t frames = buffer->frameLength();
    _player->scheduleBuffer(std::move(buffer));
    _bufferedFrames += frames;
    if (!_playing && _bufferedFrames >= _prebufferFrames) {
        _player->play();
        _playing = true;
        _emit({{"event", "audioReady"}});
    }
}

void AacAudioPlayer::_resetPlayback(bool keepConfiguration)
{
    if (_playing) {
        // What the output made of this play, for reading a run afterwards.
        const AudioPlayerNode::PlayAccount account = _player->account();
        qCInfo(lcAudioOutput,
               "Audio output: played %.3f s, the device took %.3f s of sound; %lld dry spells, %lld with the sound "
               "late, %lld of those 10 ms or longer (%.3f s of silence, the longest %.3f s, the sound up to %.3f s "
               "late)",
               account.playedSeconds, account.takenSeconds, static_cast<long long>(account.drySpells),
               static_cast<long long>(account.lateSpells), static_cast<long long>(account.lateGaps),
               account.silentSeconds, account.longestDrySeconds, account.mostLateSeconds);
    }
    _player->stop();
    _bufferedFrames = 0;
    _playing = false;
    _clock->reset();
    if (!keepConfiguration) {
        _converter.reset();
        _configured = false;
        _engine->stop();
    }
}

void AacAudioPlayer::_applyNodeVolume()
{
    _player->setVolume(_volumeState.nodeVolume());
}

void AacAudioPlayer::_emit(engine::ValueMap event) const
{
    _events.emit(std::move(event));
}

void AacAudioPlayer::_emitUnavailable(std::string message) const
{
    _emit({{"event", "audioUnavailable"}, {"message", std::move(message)}});
}

} // namespace palimo::runner
