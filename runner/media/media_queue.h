#pragma once

#include "engine/dispatch_queue.h"

#include <functional>
#include <memory>

namespace palimo::runner {

/// Queues `step` on `queue` holding `owner` weakly: when the owner is gone by
/// the time the step runs, nothing happens. The shared body behind the
/// player's and the decoder's queued resets.
template <class Owner>
void queueWeakStep(engine::DispatchQueue &queue, std::weak_ptr<Owner> owner, std::function<void(Owner &)> step)
{
    queue.async([owner = std::move(owner), step = std::move(step)] {
        if (auto self = owner.lock())
            step(*self);
    });
}

} // namespace palimo::runner
