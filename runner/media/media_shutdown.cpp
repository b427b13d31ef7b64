#include "runner/media/media_shutdown.h"

#include <cstdlib>

namespace palimo::runner {

MediaShutdown &MediaShutdown::process()
{
    // Never destroyed: a media thread still ending when the process exits
    // may retire into it while static objects are being destroyed. The exit
    // still lets go of everything retired until then and joins the thread.
    static MediaShutdown *instance = [] {
        auto *created = new MediaShutdown();
        std::atexit(shutdownMediaEngine);
        return created;
    }();
    return *instance;
}

void MediaShutdown::retire(std::shared_ptr<void> object)
{
    if (!object)
        return;
    std::lock_guard guard(_lock);
    if (!_queue)
        _queue = std::make_unique<engine::DispatchQueue>("palimo.media.end");
    // The step's capture, and so the object, goes on the queue's thread.
    _queue->async([object = std::move(object)]() mutable { object.reset(); });
}

void MediaShutdown::shutdown()
{
    std::unique_ptr<engine::DispatchQueue> queue;
    {
        std::lock_guard guard(_lock);
        queue = std::move(_queue);
    }
    // The destructor runs every step already queued, then joins.
    queue.reset();
}

void shutdownMediaEngine()
{
    MediaShutdown::process().shutdown();
}

} // namespace palimo::runner
