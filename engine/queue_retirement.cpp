#include "engine/queue_retirement.h"

#include <cstdlib>

namespace palimo::engine {

QueueRetirement &QueueRetirement::process()
{
    // Never destroyed: a queue's thread still ending when the process exits
    // may retire into it while static objects are being destroyed. The exit
    // still lets go of everything retired until then and joins the thread.
    static QueueRetirement *instance = [] {
        auto *created = new QueueRetirement();
        std::atexit([] { QueueRetirement::process().shutdown(); });
        return created;
    }();
    return *instance;
}

void QueueRetirement::retire(std::shared_ptr<void> object)
{
    if (!object)
        return;
    std::lock_guard guard(_lock);
    if (!_queue)
        _queue = std::make_unique<DispatchQueue>("palimo.retire");
    // The step's capture, and so the object, goes on the queue's thread.
    _queue->async([object = std::move(object)]() mutable { object.reset(); });
}

void QueueRetirement::shutdown()
{
    std::unique_ptr<DispatchQueue> queue;
    {
        std::lock_guard guard(_lock);
        queue = std::move(_queue);
    }
    // The destructor runs every step already queued, then joins.
    queue.reset();
}

} // namespace palimo::engine
