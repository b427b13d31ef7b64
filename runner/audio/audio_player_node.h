#pragma once

#include "runner/audio/pcm_buffer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace palimo::runner {

/// Plays scheduled PCM buffers back to back into an audio output.
///
/// Threads: scheduling, play, stop and volume come from the audio player's
/// queue; `render` runs on the output device's audio thread. The two meet only
/// in `_lock`, held for a few pointer moves and one pass over the samples of
/// one device period, never across a call out.
class AudioPlayerNode {
public:
    /// At most `kMaxQueuedSeconds` of audio wait on the node; scheduling beyond
    /// that drops the oldest buffers first, so latency cannot grow without end.
    static constexpr double kMaxQueuedSeconds = 1.0;

    /// Sets the rate used for the queue bound; called when the node is
    /// connected to an output.
    void setSampleRate(double sampleRate);

    /// Queues `buffer` after everything scheduled before.
    void scheduleBuffer(std::shared_ptr<const PcmBuffer> buffer);
    /// Starts rendering the scheduled buffers.
    void play();
    /// Stops rendering and drops everything scheduled.
    void stop();
    bool isPlaying() const;
    /// Frames scheduled and not yet rendered.
    std::int64_t queuedFrames() const;

    /// Gain applied when samples are rendered.
    void setVolume(float volume) { _volume.store(volume); }
    float volume() const { return _volume.load(); }

    /// Writes `frames` interleaved frames of `channels` channels to `out`:
    /// scheduled audio while playing, silence otherwise and after the end of
    /// what is scheduled. Audio thread.
    void render(float *out, int frames, int channels);

private:
    mutable std::mutex _lock; // guards every field below but _volume
    std::deque<std::shared_ptr<const PcmBuffer>> _scheduled;
    std::int64_t _readOffset = 0; // frames of _scheduled.front() already rendered
    std::int64_t _queuedFrames = 0;
    std::int64_t _maxQueuedFrames = 48000;
    bool _playing = false;
    std::atomic<float> _volume{1.0f};
};

} // namespace palimo::runner
