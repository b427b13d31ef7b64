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
        std::atexit(shutdownRetirement);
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
        _queue.reset(new DispatchQueue("palimo.retire"));
    // The step's capture, and so the object, goes on the queue's thread.
    _queue->async([object = std::move(object)]() mutable { object.reset(); });
}

void QueueRetirement::retireQueue(DispatchQueue *queue)
{
    retire(std::shared_ptr<DispatchQueue>(queue, DispatchQueue::Destroy{}));
}

void QueueRetirement::shutdown()
{
    // Releasing a retired object may retire more (a session lets go of the
    // last handle to its output queue), which starts a new queue: that one is
    // waited for too.
    for (;;) {
        std::unique_ptr<DispatchQueue, DispatchQueue::Destroy> queue;
        {
            std::lock_guard guard(_lock);
            queue = std::move(_queue);
        }
        if (!queue)
            return;
        // The destructor runs every step already queued, then joins.
        queue.reset();
    }
}

void retire(std::shared_ptr<void> object)
{
    QueueRetirement::process().retire(std::move(object));
}

void shutdownRetirement()
{
    QueueRetirement::process().shutdown();
}

} // namespace palimo::engine
