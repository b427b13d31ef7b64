#pragma once

#include "engine/main_queue.h"

#include <coroutine>
#include <functional>
#include <utility>

namespace palimo::app {

/// The awaitable by which a coroutine goes on on the main thread: it suspends,
/// and `start` is handed the function that resumes it on a later turn of the
/// main loop, after everything already posted there. That function may be
/// called from any thread, once. Without `start` the coroutine resumes at the
/// next turn.
class ResumeOnMain {
public:
    using Resume = std::function<void()>;

    ResumeOnMain() = default;
    explicit ResumeOnMain(std::function<void(Resume)> start) : _start(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        Resume resume = [waiter] { engine::postToMain([waiter] { waiter.resume(); }); };
        if (_start)
            _start(std::move(resume));
        else
            resume();
    }
    void await_resume() const noexcept {}

private:
    std::function<void(Resume)> _start;
};

} // namespace palimo::app
