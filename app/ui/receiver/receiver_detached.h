#pragma once

#include "app/main/detached_task.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

namespace palimo::app {

/// Thrown inside the start-up when the screen was torn down meanwhile.
class ReceiverTornDown : public std::exception {
public:
    const char *what() const noexcept override { return "the receiver screen was torn down"; }
};

namespace detail {
template <typename Owner, typename T> QCoro::Task<> awaitKeeping(std::shared_ptr<Owner> owner, QCoro::Task<T> task)
{
    co_await std::move(task);
    (void)owner;
}
} // namespace detail

/// Lets `task` run on unawaited while `owner` stays alive; its result is
/// dropped and a failure logged as "<what>: <error>".
template <typename Owner, typename T>
void detachKeeping(std::shared_ptr<Owner> owner, QCoro::Task<T> task, QString what)
{
    runDetached(detail::awaitKeeping(std::move(owner), std::move(task)), std::move(what));
}

} // namespace palimo::app
