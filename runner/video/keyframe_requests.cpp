#include "runner/video/keyframe_requests.h"

namespace palimo::runner {

bool KeyframeRequests::want(Clock::time_point now)
{
    std::lock_guard guard(_lock);
    if (_sentAt && now - *_sentAt < kRepeatInterval)
        return false;
    _sentAt = now;
    _outstanding = true;
    return true;
}

void KeyframeRequests::gotIDR()
{
    std::lock_guard guard(_lock);
    _outstanding = false;
}

void KeyframeRequests::restart()
{
    std::lock_guard guard(_lock);
    _sentAt.reset();
    _outstanding = false;
}

bool KeyframeRequests::outstanding() const
{
    std::lock_guard guard(_lock);
    return _outstanding;
}

} // namespace palimo::runner
