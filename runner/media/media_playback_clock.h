#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace palimo::runner {

/// Seconds of monotonic uptime, from the clock dispatch deadlines use
/// (std::chrono::steady_clock).
double monotonicUptimeSeconds();

/// Maps presentation times (microseconds) to monotonic host time (seconds).
///
/// The first question after a reset sets the base, due `bufferDelay` later;
/// the first decoded audio buffer after a reset re-bases the clock once, so
/// that video follows audio. Thread-safe: every operation takes `_lock` for a
/// few assignments only and calls nothing out while holding it.
class MediaPlaybackClock {
public:
    using Now = std::function<double()>;

    /// `now` gives monotonic seconds; tests pass their own.
    explicit MediaPlaybackClock(double bufferDelay, Now now = monotonicUptimeSeconds);

    /// Seconds from now until `ptsUs` is due; negative when it is past.
    double delay(std::int64_t ptsUs);
    void anchorAudio(std::int64_t ptsUs);
    /// Back to no base; the next audio buffer may anchor again.
    void reset();

    double bufferDelay() const { return _bufferDelay; }

private:
    const Now _now;
    std::mutex _lock; // guards every field below except the constant _bufferDelay
    const double _bufferDelay;
    std::optional<std::int64_t> _basePtsUs;
    double _baseHostSeconds = 0;
    bool _audioAnchored = false;
};

} // namespace palimo::runner
