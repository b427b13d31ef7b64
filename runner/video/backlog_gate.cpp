#include "runner/video/backlog_gate.h"

#include <algorithm>

namespace palimo::runner {

BacklogGate::Admission BacklogGate::admit(bool hasIDR, bool hasParameterSets)
{
    std::lock_guard guard(_lock);
    Admission admission;
    if (_dropping && !hasIDR && !hasParameterSets) {
        admission.accepted = false;
    } else if (_pending >= kMaxPending) {
        admission.startedDropping = !_dropping && !hasIDR;
        _dropping = !hasIDR;
        admission.accepted = hasIDR || hasParameterSets;
    } else {
        if (hasIDR)
            _dropping = false;
        admission.accepted = true;
    }
    if (admission.accepted)
        ++_pending;
    else
        ++_refused;
    return admission;
}

void BacklogGate::finished()
{
    std::lock_guard guard(_lock);
    _pending = std::max(_pending - 1, 0);
}

void BacklogGate::clearDropping()
{
    std::lock_guard guard(_lock);
    _dropping = false;
}

int BacklogGate::pending() const
{
    std::lock_guard guard(_lock);
    return _pending;
}

std::uint64_t BacklogGate::refused() const
{
    std::lock_guard guard(_lock);
    return _refused;
}

bool BacklogGate::dropping() const
{
    std::lock_guard guard(_lock);
    return _dropping;
}

} // namespace palimo::runner
