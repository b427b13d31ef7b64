#pragma once

#include <QCoreApplication>
#include <QThread>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

/// Awaitable that runs `work` on a thread of its own and resumes the awaiting
/// coroutine on the main thread's event loop once the work has ended (and the
/// thread has been joined). The work's exception is rethrown to the awaiter.
/// The work must not touch main-thread objects.
template <typename T> class WorkerThreadResult {
public:
    explicit WorkerThreadResult(std::function<T()> work) : _state(std::make_shared<State>())
    {
        _state->work = std::move(work);
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto state = _state;
        state->waiter = waiter;
        QThread *thread = QThread::create([state] {
            try {
                state->value.emplace(state->work());
            } catch (...) {
                state->error = std::current_exception();
            }
        });
        // Queued to the main thread: the waiter resumes on the event loop.
        QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [state, thread] {
            thread->wait();
            delete thread;
            state->waiter.resume();
        });
        thread->start();
    }

    T await_resume()
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        return std::move(*_state->value);
    }

private:
    // Written by the worker, read on the main thread after the join.
    struct State {
        std::function<T()> work;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> _state;
};

} // namespace palimo::app
