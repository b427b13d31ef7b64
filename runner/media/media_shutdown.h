#pragma once

#include "engine/dispatch_queue.h"

#include <memory>
#include <mutex>

namespace palimo::runner {

/// Where the media engine's threads end. A media object may lose its last
/// reference inside one of its own queued steps, on its own queue's thread,
/// where that queue cannot join itself; and the main thread must not wait for
/// a queue to finish. So media objects hand their queues (and anything whose
/// release waits for a thread) to `retire`, and a queue of this object lets
/// them go, joining each thread after its last step returned.
///
/// The host calls `shutdownMediaEngine()` once on the main thread when the
/// application quits, after the plugins are gone: it waits until everything
/// retired so far has been let go and joins the one thread this object runs.
class MediaShutdown {
public:
    MediaShutdown() = default;
    ~MediaShutdown() { shutdown(); }
    MediaShutdown(const MediaShutdown &) = delete;
    MediaShutdown &operator=(const MediaShutdown &) = delete;

    /// The instance the media objects of this process retire into. It lives
    /// until the process ends; at exit it is shut down, not destroyed.
    static MediaShutdown &process();

    /// Any thread; returns at once. `object` is released on this object's
    /// queue, in the order retired.
    void retire(std::shared_ptr<void> object);
    /// Waits until everything retired before this call has been released, then
    /// joins the thread. A later `retire` starts a new one. Never call it from
    /// a media queue.
    void shutdown();

private:
    std::mutex _lock; // guards _queue
    std::unique_ptr<engine::DispatchQueue> _queue;
};

/// `MediaShutdown::process().shutdown()`: the host runs it once, on the main
/// thread, after the event loop ended and the plugins were destroyed.
void shutdownMediaEngine();

} // namespace palimo::runner
