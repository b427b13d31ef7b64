#include "detached_task.h"

#include "debug_log.h"

#include <exception>

namespace palimo::app {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString what, std::shared_ptr<const void> keepAlive)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        debugLog(what + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    } catch (...) {
        debugLog(what + QStringLiteral(": unknown error"));
    }
    keepAlive.reset();
}
} // namespace

void runDetached(QCoro::Task<> task, QString what, std::shared_ptr<const void> keepAlive)
{
    guarded(std::move(task), std::move(what), std::move(keepAlive));
}

} // namespace palimo::app
