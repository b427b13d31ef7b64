#include "runner/video/still_screen.h"

#include <algorithm>
#include <array>

namespace palimo::runner {

void StillScreen::timed(std::int64_t ptsUs)
{
    // Phone times are the phone's: a step that goes back, jumps over a
    // second or would overflow is no frame interval.
    std::int64_t step = 0;
    if (_lastPtsUs && !__builtin_sub_overflow(ptsUs, *_lastPtsUs, &step) && step > 0 && step <= 1'000'000)
        _steps[_stepCount++ % kStepsKept] = step;
    _lastPtsUs = ptsUs;
}

std::chrono::microseconds StillScreen::pauseAfter() const
{
    const std::size_t count = std::min(_stepCount, kStepsKept);
    std::int64_t intervalUs = 16'667;
    if (count > 0) {
        std::array<std::int64_t, kStepsKept> sorted{};
        std::copy(_steps, _steps + count, sorted.begin());
        std::nth_element(sorted.begin(), sorted.begin() + count / 4, sorted.begin() + count);
        intervalUs = sorted[count / 4];
    }
    return std::chrono::microseconds(std::clamp<std::int64_t>(5 * intervalUs / 2, 20'000, 100'000));
}

void StillScreen::restart()
{
    _lastPtsUs.reset();
    _stepCount = 0;
}

} // namespace palimo::runner
