#pragma once

#include "engine/dispatch_queue.h"

#include <memory>
#include <mutex>

namespace palimo::engine {

/// Where every dispatch queue of the process ends, App's and the host's alike.
/// The rule: an owner never drops its last reference to a queue (or to
/// anything whose release joins a thread); it hands it to `retire`. Dropping
/// it would join the queue's thread on whatever thread let go last: the main
/// thread, which must not wait, or the queue's own thread, inside one of its
/// own steps, which cannot join itself. A queue of this object lets retired
/// objects go in the order retired, so a retired queue still runs the work
/// already due on it, and its thread is joined there.
///
/// The program calls `QueueRetirement::process().shutdown()` once on the main
/// thread when the application quits, after the window and the plugins are
/// gone: it waits until everything retired so far has been let go and joins
/// the one thread this object runs.
class QueueRetirement {
public:
    QueueRetirement() = default;
    ~QueueRetirement() { shutdown(); }
    QueueRetirement(const QueueRetirement &) = delete;
    QueueRetirement &operator=(const QueueRetirement &) = delete;

    /// The instance the queues of this process retire into. It lives until the
    /// process ends; at exit it is shut down, not destroyed.
    static QueueRetirement &process();

    /// Any thread; returns at once. `object` is released on this object's
    /// queue, in the order retired.
    void retire(std::shared_ptr<void> object);
    /// Waits until everything retired before this call has been released, then
    /// joins the thread. A later `retire` starts a new one. Never call it from
    /// a queue's own work.
    void shutdown();

private:
    std::mutex _lock; // guards _queue
    std::unique_ptr<DispatchQueue> _queue;
};

} // namespace palimo::engine
