#pragma once

#include "runner/audio/pcm_buffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace palimo::runner {

/// Plays scheduled PCM buffers back to back into an audio output.
///
/// Threads: scheduling, play, stop and volume come from the audio player's
/// queue; `render` runs on the output device's audio thread. The two meet only
/// in `_lock`, held for a few pointer moves and one pass over the samples of
/// one device period, never across a call out.
class AudioPlayerNode {
public:
    using Clock = std::chrono::steady_clock;

    /// At most `kMaxQueuedSeconds` of audio wait on the node; scheduling beyond
    /// that drops the oldest buffers first, so latency cannot grow without end.
    static constexpr double kMaxQueuedSeconds = 1.0;
    /// Silence from this length on is heard as a gap.
    static constexpr double kAudibleGapSeconds = 0.01;

    /// What the output took from the node from `play()` on, for reading a run
    /// afterwards. A dry spell is a run of silence the output got while
    /// playing because nothing was scheduled, counted once sound came again
    /// (the silence after the last buffer is no gap). At its start the node
    /// tells who was behind the clock: the scheduled sound (it came late), or
    /// the output, which had taken more than real time gives (a device whose
    /// clock runs fast, such as a driver that sleeps whole milliseconds).
    struct PlayAccount {
        double playedSeconds = 0;    // wall time from the first period rendered while playing
        double takenSeconds = 0;     // sound and silence the output took meanwhile
        std::int64_t drySpells = 0;  // runs of silence followed by sound
        std::int64_t lateSpells = 0; // of them, those the scheduled sound was further behind the clock
        std::int64_t lateGaps = 0;   // late spells of at least kAudibleGapSeconds
        double silentSeconds = 0;    // silence of those runs
        double longestDrySeconds = 0;
        double mostLateSeconds = 0; // how far the scheduled sound was behind the clock at the worst spell's start
    };

    /// `now` reads the clock the account is kept on (the steady clock unless a test gives one).
    explicit AudioPlayerNode(std::function<Clock::time_point()> now = Clock::now);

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

    /// The account since the last `play()`, also after `stop()`; the next
    /// `play()` starts a new one.
    PlayAccount account() const;

    /// Writes `frames` interleaved frames of `channels` channels to `out`:
    /// scheduled audio while playing, silence otherwise and after the end of
    /// what is scheduled. Audio thread.
    void render(float *out, int frames, int channels);

private:
    void _keepAccount(int frames, int written);

    const std::function<Clock::time_point()> _now;
    mutable std::mutex _lock; // guards every field below but _volume
    std::deque<std::shared_ptr<const PcmBuffer>> _scheduled;
    std::int64_t _readOffset = 0; // frames of _scheduled.front() already rendered
    std::int64_t _queuedFrames = 0;
    std::int64_t _maxQueuedFrames = 48000;
    double _sampleRate = 48000;
    bool _playing = false;
    // The account of the current play: from play() and the first period
    // rendered while playing.
    Clock::time_point _playAt{};
    std::optional<Clock::time_point> _firstRenderAt;
    std::int64_t _scheduledSincePlay = 0; // frames scheduled after play()
    std::int64_t _takenFrames = 0;
    std::int64_t _drySilentFrames = 0; // of the dry spell now running; 0 when none runs
    bool _dryWhileLate = false;        // the spell now running began with the sound behind the clock
    double _dryLateSeconds = 0;
    PlayAccount _account;
    std::atomic<float> _volume{1.0f};
};

} // namespace palimo::runner
