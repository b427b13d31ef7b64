#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace palimo::test {

/// Runs the Qt event loop until `done` holds or `timeout` passes; returns
/// whether `done` held.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

/// Runs the event loop for `duration`, to let queued work settle.
void spinFor(std::chrono::milliseconds duration);

/// Runs every turn already queued on the main loop (a few rounds).
void drainEvents();

namespace detail {

template <typename T> struct TaskOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T> QCoro::Task<> captureOutcome(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

/// Runs the event loop until `task` ends and returns its result or rethrows
/// its exception; throws std::runtime_error when it does not end in `timeout`.
/// The outcome is shared with the task, so a task that ends after the time-out
/// writes into live memory, never into this function's gone frame.
template <typename T> T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::captureOutcome(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->done; }, timeout))
        throw std::runtime_error("the task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace palimo::test
