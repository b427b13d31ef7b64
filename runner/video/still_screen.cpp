#include "runner/video/still_screen.h"

namespace palimo::runner {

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
}

} // namespace palimo::runner
