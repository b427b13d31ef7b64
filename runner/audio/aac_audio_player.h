#pragma once

#include "engine/dispatch_queue.h"
#include "engine/value.h"
#include "runner/media/media_event_poster.h"
#include "runner/media/media_playback_clock.h"
#include "runner/media/playback_volume_state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace palimo::runner {

class AacDecoder;
class AudioOutput;
class AudioPlayerNode;

/// Plays the phone's AAC-LC sound: decodes each access unit to 32-bit float
/// planar PCM and schedules the buffers back to back on a player node that
/// feeds the default output device. Output starts once a tenth of a second is
/// queued ("audioReady"); the first decoded buffer after every playback reset
/// anchors the shared playback clock.
///
/// Threads: the public operations are called on the main thread. They only
/// queue a step on the player's serial queue (`palimo.aac.decode`) and return
/// at once; none waits for the queue.
/// No step waits for the main thread. Events ("audioReady",
/// "audioUnavailable", "audioDiscontinuity") are posted to the main queue and
/// handed to the event handler there, unless the player is gone or disposed.
///
/// Ownership: must be owned by a std::shared_ptr (std::make_shared); queued
/// steps and posted events hold the player weakly and do nothing once it is
/// gone. Nothing is reported to the caller: failures arrive as events.
class AacAudioPlayer : public std::enable_shared_from_this<AacAudioPlayer> {
public:
    /// Receives one event map, always on the main thread.
    using EventHandler = MediaEventHandler;

    AacAudioPlayer(std::shared_ptr<MediaPlaybackClock> clock, EventHandler eventHandler);
    ~AacAudioPlayer();
    AacAudioPlayer(const AacAudioPlayer &) = delete;
    AacAudioPlayer &operator=(const AacAudioPlayer &) = delete;

    /// Sets up decoding and output for a new stream. Ignored (the current
    /// configuration stays) for 0 channels or a sample rate not above 0 or NaN.
    void configure(engine::Bytes audioSpecificConfig, double sampleRate, std::uint32_t channels);
    /// Decodes and schedules one AAC access unit; dropped while unconfigured.
    void enqueue(engine::Bytes data, std::int64_t ptsUs);
    void setMuted(bool muted);
    /// Clamped to 0...1. NaN and the infinities are refused: the volume stays.
    void setVolume(double volume);
    /// Flushes what is scheduled and clears the clock; keeps the configuration.
    void stopPlayback();
    /// Flushes, clears the clock and drops the configuration.
    void reset();
    /// Flushes and clears the clock, keeps the configuration, then sends
    /// "audioDiscontinuity".
    void discontinuity();
    /// Flushes and drops the configuration, then sends "audioUnavailable" with
    /// `message`, or "Device playback audio is unavailable" without one.
    void unavailable(std::optional<std::string> message = std::nullopt);
    /// Marks the player disposed at once (no event is delivered and no queued
    /// work is done afterwards), then queues, after everything queued before,
    /// the end of the configuration and of the output. Returns without waiting.
    void dispose();

private:
    void _configureOnQueue(const engine::Bytes &audioSpecificConfig, double sampleRate, std::uint32_t channels);
    void _decode(const engine::Bytes &data, std::int64_t ptsUs);
    void _resetPlayback(bool keepConfiguration);
    void _applyNodeVolume();
    void _emit(engine::ValueMap event) const;
    void _emitUnavailable(std::string message) const;
    void _queueStep(std::function<void(AacAudioPlayer &)> step);

    // Constant after construction. _events also carries the disposed flag,
    // set on the main thread and read there and on _queue.
    std::shared_ptr<engine::DispatchQueue> _queue;
    std::shared_ptr<MediaPlaybackClock> _clock;
    MediaEventPoster _events;
    std::shared_ptr<AudioPlayerNode> _player;
    std::unique_ptr<AudioOutput> _engine;

    // Only touched on _queue.
    std::unique_ptr<AacDecoder> _converter; // holds the compressed and the PCM format
    std::int64_t _bufferedFrames = 0;
    std::int64_t _prebufferFrames = 4800;
    bool _playing = false;
    bool _configured = false;
    PlaybackVolumeState _volumeState;
};

} // namespace palimo::runner
