#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace palimo::app {

/// Tells the work an object started (a coroutine waiting on a host reply, a
/// callback still queued) whether the object is still there. The object holds
/// the token; the work takes a `Watch` before it waits and asks it afterwards.
/// The token ends with its owner. Main thread only.
class LifetimeToken {
public:
    class Watch {
    public:
        bool alive() const { return _state->alive; }
        explicit operator bool() const { return alive(); }
        /// Throws std::runtime_error with the owner's text once the owner is gone.
        void throwIfGone() const
        {
            if (!_state->alive)
                throw std::runtime_error(_state->goneText);
        }

    private:
        friend class LifetimeToken;
        struct State {
            bool alive = true;
            std::string goneText;
        };
        explicit Watch(std::shared_ptr<const State> state) : _state(std::move(state)) {}
        std::shared_ptr<const State> _state;
    };

    /// `goneText` is what `throwIfGone` says once the owner is gone.
    explicit LifetimeToken(std::string goneText = "the owner was destroyed")
        : _state(std::make_shared<Watch::State>(Watch::State{true, std::move(goneText)}))
    {}
    ~LifetimeToken() { _state->alive = false; }
    LifetimeToken(const LifetimeToken &) = delete;
    LifetimeToken &operator=(const LifetimeToken &) = delete;

    Watch watch() const { return Watch(_state); }

private:
    std::shared_ptr<Watch::State> _state;
};

} // namespace palimo::app
