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

bool KeyframeRequests::gotIDR(Clock::time_point now)
{
    std::lock_guard guard(_lock);
    const bool answered = _outstanding && _sentAt && now - *_sentAt < kRepeatInterval;
    _outstanding = false;
    _phoneAnswers = _phoneAnswers || answered;
    return answered;
}

void KeyframeRequests::restart()
{
    std::lock_guard guard(_lock);
    _sentAt.reset();
    _outstanding = false;
    _phoneAnswers = false;
}

bool KeyframeRequests::outstanding() const
{
    std::lock_guard guard(_lock);
    return _outstanding;
}

bool KeyframeRequests::phoneAnswers() const
{
    std::lock_guard guard(_lock);
    return _phoneAnswers;
}

} // namespace palimo::runner
