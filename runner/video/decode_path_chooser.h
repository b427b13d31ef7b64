#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace palimo::runner {

/// Chooses how a stream is decoded, from what its pictures cost on this
/// machine: on the low-delay path (one picture out per picture in, slice
/// threads only) while one thread keeps up with the stream's frame rate, and
/// on libavcodec's frame threads, which hold `threads - 1` pictures back,
/// only while it does not. Never by the picture's size: a fast machine keeps
/// 4K on the low-delay path, a busy one moves 1080p off it.
///
/// What a picture costs: on the low-delay path, the time its decode took on
/// the output thread (slice threads and preemption included, so a core the
/// desktop keeps busy counts as a slow one); on frame threads, the CPU time
/// the decoder's threads spent on it, which is what one thread would need.
///
/// Units the backlog gate refused are evidence too: a decoder that let the
/// backlog overflow is behind, whatever its pictures measured. The threads
/// are capped by the latency they add: frame threads hold `threads - 1`
/// pictures back, and those frame intervals come on top of every picture's
/// way to the screen.
///
/// Threads: `record` on the session's output thread, `noteRefused` on the
/// main thread, `choose` and `restart` on the decode queue; one lock guards
/// the window.
class DecodePathChooser {
public:
    struct Settings {
        /// A picture taking one thread more than this share of the frame
        /// interval moves the stream to frame threads (below a whole
        /// interval one thread still keeps up, and on a machine that busy
        /// the frame threads' extra picture of delay bought nothing)...
        double toFrameThreads = 1.0;
        /// ...and less than this share, measured there, moves it back.
        double backToLowDelay = 0.45;
        /// Stream time on frame threads before it may go back; doubled
        /// after each return that did not hold.
        std::int64_t minFrameThreadsUs = 2'000'000;
        /// Pictures measured before a choice.
        int window = 30;
        int minSamples = 10;
        /// Frame threads at most (the cores this process may use); below 2
        /// the stream always stays on the low-delay path.
        int maxThreads = availableCores();
        /// The delay frame threads may add at most: `threads - 1` frame
        /// intervals within it (two threads at least).
        std::int64_t delayBudgetUs = 40'000;
    };

    /// What `choose` decided, with the figures behind it, for the log.
    struct Choice {
        int frameThreads = 0; // 0: the low-delay path
        double costMs = 0;
        double intervalMs = 0;
        std::string reason; // instead of the figures, when not measured
        std::string text() const;
    };

    DecodePathChooser();
    explicit DecodePathChooser(Settings settings) : _settings(settings) {}

    /// A session starts decoding on `frameThreads` (0: low delay): what is
    /// measured from now on is of that path.
    void begin(int frameThreads);
    /// One decoded unit of a session on `frameThreads`; units of a path the
    /// stream has left (the last pictures of a drained session) are not counted.
    void record(int frameThreads, std::int64_t ptsUs, std::int64_t costNs);
    /// The backlog gate refused a unit: the decoder is behind.
    void noteRefused();
    /// For a stream now on `current`: the path to decode on from its next
    /// IDR, or nullopt to stay. A choice is final: the caller moves at that IDR.
    std::optional<Choice> choose(int current);
    /// A stream of another size, or a new stream: the measurements go.
    void restart();

    static int availableCores();
    int maxThreads() const { return _settings.maxThreads; }

private:
    struct Sample {
        std::int64_t ptsUs;
        std::int64_t costNs;
    };
    const Settings _settings;
    std::mutex _lock;            // guards everything below
    std::deque<Sample> _samples; // of `_samplesPath` only, oldest first
    int _samplesPath = 0;
    std::optional<std::int64_t> _frameThreadsSinceUs; // pts at which the path went to frame threads
    std::optional<std::int64_t> _returnedAtUs;        // pts of the last return to low delay
    std::int64_t _minFrameThreadsUs = _settings.minFrameThreadsUs;
    int _refused = 0;   // units the gate refused since the last choice
    int _warmingUp = 0; // pictures of a new frame-thread path not measured yet
};

} // namespace palimo::runner
