#pragma once

#include "engine/dispatch_queue.h"
#include "engine/main_queue.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

/// Awaitable that runs `work` on `queue` and resumes the awaiting coroutine on
/// the main thread's event loop with its value; the work's exception is
/// rethrown to the awaiter. The work must touch nothing of the main thread,
/// and the awaiter keeps the queue alive until it resumes.
template <typename T> class QueueResult {
public:
    QueueResult(engine::DispatchQueue &queue, std::function<T()> work)
        : _queue(queue), _state(std::make_shared<State>())
    {
        _state->work = std::move(work);
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        _state->waiter = waiter;
        _queue.async([state = _state] {
            try {
                state->value.emplace(state->work());
            } catch (...) {
                state->error = std::current_exception();
            }
            engine::postToMain([state] { state->waiter.resume(); });
        });
    }

    T await_resume()
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        return std::move(*_state->value);
    }

private:
    // Written on the queue, read on the main thread after the post back.
    struct State {
        std::function<T()> work;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    engine::DispatchQueue &_queue;
    std::shared_ptr<State> _state;
};

} // namespace palimo::app
