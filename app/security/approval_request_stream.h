#pragma once

#include "pairing_approval_request.h"

#include <functional>
#include <memory>
#include <vector>

namespace palimo::app {

/// A subscription to `ApprovalRequestStream`; after `cancel` nothing more is
/// delivered, not even requests already on their way. Copies share the state.
class ApprovalSubscription {
public:
    ApprovalSubscription() = default;
    void cancel();
    bool isCancelled() const { return !_state || _state->cancelled; }

private:
    friend class ApprovalRequestStream;
    struct State {
        std::function<void(std::shared_ptr<PairingApprovalRequest>)> onRequest;
        bool cancelled = false;
    };
    explicit ApprovalSubscription(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

/// Broadcast stream of approval requests: each added request reaches every
/// current subscriber on a later turn of the main loop, in the order added; a
/// request added while nobody listens is lost. Main thread only.
class ApprovalRequestStream {
public:
    ApprovalSubscription listen(std::function<void(std::shared_ptr<PairingApprovalRequest>)> onRequest);
    bool hasListener() const;

    void add(const std::shared_ptr<PairingApprovalRequest> &request);

private:
    std::vector<std::shared_ptr<ApprovalSubscription::State>> _subscribers;
};

} // namespace palimo::app
