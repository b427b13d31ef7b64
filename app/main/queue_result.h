#pragma once

#include "app/main/resume_on_main.h"

#include "engine/dispatch_queue.h"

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
        : _state(std::make_shared<State>()), _resume([&queue, state = _state](ResumeOnMain::Resume resume) {
              queue.async([state, resume = std::move(resume)] {
                  try {
                      state->value.emplace(state->work());
                  } catch (...) {
                      state->error = std::current_exception();
                  }
                  resume();
              });
          })
    {
        _state->work = std::move(work);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const { _resume.await_suspend(waiter); }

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
    };
    std::shared_ptr<State> _state;
    ResumeOnMain _resume;
};

} // namespace palimo::app
