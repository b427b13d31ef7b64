#pragma once

#include "engine/dispatch_queue.h"

#include <memory>
#include <mutex>

namespace palimo::engine {

/// Where dispatch queues end. A queue's last handle hands the queue here
/// (`DispatchQueue::create`), wherever it goes: letting the queue go there
/// would join its thread on the main thread, which must not wait, or on the
/// queue's own thread, inside one of its own steps, which cannot join itself.
/// A queue of this object lets retired objects go in the order retired, so a
/// retired queue still runs the work already due on it, and its thread is
/// joined there.
///
/// The process has one, which App's and the host's queues end in; it lives
/// until the process ends. The program shuts it down once on the main thread
/// when the application quits (`shutdownRetirement`), after the window and
/// the plugins are gone; the exit does it again for anything retired later.
/// Tests make their own to wait for the queues they made.
class QueueRetirement {
public:
    QueueRetirement() = default;
    /// Shuts down. Every queue made for this object has been retired by then.
    ~QueueRetirement() { shutdown(); }
    QueueRetirement(const QueueRetirement &) = delete;
    QueueRetirement &operator=(const QueueRetirement &) = delete;

    /// Any thread; returns at once. `object` is released on this object's
    /// queue, in the order retired: for an object whose release waits for a
    /// thread (a queue's handles retire it on their own).
    void retire(std::shared_ptr<void> object);
    /// Waits until everything retired before this call, and what releasing it
    /// retired, has been released, then joins the thread. A later `retire`
    /// starts a new one. Never call it from a queue's own work.
    void shutdown();

private:
    friend class DispatchQueue;
    friend void retire(std::shared_ptr<void> object);
    friend void shutdownRetirement();

    static QueueRetirement &process();
    void retireQueue(DispatchQueue *queue);

    std::mutex _lock; // guards _queue
    std::unique_ptr<DispatchQueue, DispatchQueue::Destroy> _queue;
};

/// Releases `object` in the process's retirement, after everything retired
/// there before it. For objects other than queues whose release waits for a
/// thread (a decoder session that syncs with its output queue, FFmpeg's
/// slice threads), which neither the main thread nor that thread may do.
void retire(std::shared_ptr<void> object);

/// For the end of the process, once on the main thread, and for tests that
/// stand in for it: waits until everything retired in the process so far
/// has been released and joins the retirement's thread.
void shutdownRetirement();

} // namespace palimo::engine
