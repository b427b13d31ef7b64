#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <utility>

namespace palimo::app {

/// Lets `task` run to its end with nobody awaiting it (QCoro tasks start at
/// once and outlive their handle). A failure is logged as "<what>: <error>"
/// instead of being lost. `keepAlive`, when given, is held until the task
/// ends: the object whose member the task is stays while it runs.
void runDetached(QCoro::Task<> task, QString what, std::shared_ptr<const void> keepAlive = {});

namespace detail {
template <typename T> QCoro::Task<> droppingResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}
} // namespace detail

/// The same for a task with a result, which is dropped.
template <typename T> void runDetached(QCoro::Task<T> task, QString what, std::shared_ptr<const void> keepAlive = {})
{
    runDetached(detail::droppingResult(std::move(task)), std::move(what), std::move(keepAlive));
}

} // namespace palimo::app
