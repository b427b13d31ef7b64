#include "runner/media/media_playback_clock.h"

#include <chrono>
#include <limits>

namespace palimo::runner {

double monotonicUptimeSeconds()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1e9;
}

MediaPlaybackClock::MediaPlaybackClock(double bufferDelay, Now now) : _now(std::move(now)), _bufferDelay(bufferDelay) {}

double MediaPlaybackClock::delay(std::int64_t ptsUs)
{
    std::int64_t offsetUs = 0;
    double base = 0;
    {
        std::lock_guard guard(_lock);
        if (!_basePtsUs) {
            _basePtsUs = ptsUs;
            _baseHostSeconds = _now() + _bufferDelay;
        }
        // Saturate instead of overflowing for times near the ends of the range.
        if (__builtin_sub_overflow(ptsUs, *_basePtsUs, &offsetUs))
            offsetUs = ptsUs < *_basePtsUs ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max();
        base = _baseHostSeconds;
    }
    return base + static_cast<double>(offsetUs) / 1e6 - _now();
}

void MediaPlaybackClock::anchorAudio(std::int64_t ptsUs)
{
    std::lock_guard guard(_lock);
    if (_audioAnchored)
        return;
    _basePtsUs = ptsUs;
    _baseHostSeconds = _now() + _bufferDelay;
    _audioAnchored = true;
}

void MediaPlaybackClock::reset()
{
    std::lock_guard guard(_lock);
    _basePtsUs.reset();
    _baseHostSeconds = 0;
    _audioAnchored = false;
}

} // namespace palimo::runner
