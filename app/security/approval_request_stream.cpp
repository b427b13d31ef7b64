#include "approval_request_stream.h"

#include "engine/main_queue.h"

#include <algorithm>

namespace palimo::app {

void ApprovalSubscription::cancel()
{
    if (_state) {
        _state->cancelled = true;
        _state->onRequest = {};
    }
}

ApprovalSubscription
ApprovalRequestStream::listen(std::function<void(std::shared_ptr<PairingApprovalRequest>)> onRequest)
{
    auto state = std::make_shared<ApprovalSubscription::State>();
    state->onRequest = std::move(onRequest);
    _subscribers.push_back(state);
    return ApprovalSubscription(std::move(state));
}

bool ApprovalRequestStream::hasListener() const
{
    return std::any_of(_subscribers.begin(), _subscribers.end(), [](const auto &s) { return !s->cancelled; });
}

void ApprovalRequestStream::add(const std::shared_ptr<PairingApprovalRequest> &request)
{
    std::erase_if(_subscribers, [](const auto &s) { return s->cancelled; });
    for (const auto &subscriber : _subscribers) {
        engine::postToMain([subscriber, request] {
            if (!subscriber->cancelled && subscriber->onRequest)
                subscriber->onRequest(request);
        });
    }
}

} // namespace palimo::app
