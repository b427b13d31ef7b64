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
        std::nth_element(sorted.begin(), sorted.begin() + count / 2, sorted.begin() + count);
        intervalUs = sorted[count / 2];
    }
    return std::chrono::microseconds(std::clamp<std::int64_t>(5 * intervalUs / 2, 20'000, 250'000));
}

void StillScreen::decoded(const std::vector<std::uint8_t> &sample, std::int64_t ptsUs, bool idr, bool phoneAnswers)
{
    if (idr) {
        keyFrame();
        _complete = true;
    }
    _keep(sample, ptsUs, phoneAnswers && !_phoneSilent);
}

void StillScreen::_keep(const std::vector<std::uint8_t> &sample, std::int64_t ptsUs, bool shortOnly)
{
    if (!_complete || (shortOnly && _group.size() >= kRebuildSamples) || _groupBytes + sample.size() > kMostKeptBytes) {
        drop();
        return;
    }
    _group.push_back({sample, ptsUs});
    _groupBytes += sample.size();
}

StillScreen::Action StillScreen::paused(Clock::time_point now)
{
    _sparse = _lastPause && now - *_lastPause < kSparseWithin;
    _lastPause = now;
    if (_complete && !_group.empty() && (_group.size() <= kRebuildSamples || _phoneSilent))
        return Action::Rebuild;
    _waitingSince = now;
    return Action::AskForIDR;
}

StillScreen::Action StillScreen::whileWaiting(const std::vector<std::uint8_t> &sample, std::int64_t ptsUs,
                                              Clock::time_point now)
{
    // Kept, for a phone that does not answer.
    _keep(sample, ptsUs, false);
    if (!_waitingSince || !_complete || now - *_waitingSince < kUnansweredAfter)
        return Action::AskForIDR;
    _phoneSilent = true;
    _waitingSince.reset();
    return Action::Rebuild;
}

void StillScreen::drop()
{
    _group.clear();
    _group.shrink_to_fit();
    _groupBytes = 0;
    _complete = false;
}

void StillScreen::keyFrame()
{
    drop();
    _waitingSince.reset();
}

void StillScreen::restart()
{
    keyFrame();
    _phoneSilent = false;
    _lastPause.reset();
    _sparse = false;
    _lastPtsUs.reset();
    _stepCount = 0;
}

} // namespace palimo::runner
