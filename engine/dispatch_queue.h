#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace palimo::engine {

class DispatchQueue;
class QueueRetirement;

/// A repeating timer on a dispatch queue. `cancel` stops further firings; a
/// firing that has already started runs to its end.
class TimerSource {
public:
    void cancel();
    bool isCancelled() const;

private:
    friend class DispatchQueue;
    mutable std::mutex _lock;
    bool _cancelled = false;
};

/// A serial worker thread with a label. Work runs one item at a time in the
/// order it became due: `async` and `sync` work is due when queued, delayed
/// work at its deadline; items due at the same instant run in the order queued.
///
/// A queue exists only behind the shared handles `create` returns. When the
/// last handle goes, on whatever thread (the main thread, or inside one of
/// the queue's own steps), the queue is handed to its retirement and ends on
/// the retirement's thread: it runs what is already due (also what that work
/// queues for now), drops what is scheduled for later, and its thread is
/// joined there; work queued after the thread has ended is let go unrun with
/// the queue. No owner can join a queue's thread by letting go of it.
class DispatchQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void()>;

    /// A queue that ends in the process's retirement.
    static std::shared_ptr<DispatchQueue> create(std::string label);
    /// A queue that ends in `retirement`, which must outlive every handle.
    static std::shared_ptr<DispatchQueue> create(std::string label, QueueRetirement &retirement);

    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    const std::string &label() const { return _label; }

    void async(Work work);
    /// Blocks until `work`, and everything queued before it, has run.
    /// Must not be called from this queue's own thread.
    void sync(Work work);
    void asyncAfter(Clock::time_point deadline, Work work);
    /// Fires `work` every `interval`, the first time after `interval` (or
    /// after `initialDelay` when given).
    std::shared_ptr<TimerSource> scheduleRepeating(Clock::duration interval, Work work,
                                                   std::optional<Clock::duration> initialDelay = {});
    bool isCurrent() const { return std::this_thread::get_id() == _thread.get_id(); }

    /// True inside work whose queue is being stopped (destroyed, or ended by
    /// `endAllThreads`): long work that can be cut short checks it and ends
    /// early. False outside a queue's thread.
    static bool currentIsStopping();

    /// True inside work while another item of its queue is due and waits
    /// for it: work done only ahead of need checks it and steps aside.
    /// False outside a queue's thread.
    static bool currentHasWorkWaiting();

    /// For the very end of the process: every queue still alive, also one
    /// whose owner was never destroyed, runs what is already due, drops what
    /// is scheduled for later and refuses new work, and its thread ends.
    /// Waits for those threads until `deadline`; true when none runs any more.
    /// Queue objects stay valid (their retirement joins them at once).
    static bool endAllThreads(Clock::time_point deadline);

private:
    friend class QueueRetirement;
    // Only a retirement destroys a queue, on its own thread.
    struct Destroy {
        void operator()(DispatchQueue *queue) const { delete queue; }
    };

    explicit DispatchQueue(std::string label);
    ~DispatchQueue();

    struct Item {
        Clock::time_point due;
        std::uint64_t sequence;
        Work work;
    };
    struct Later {
        bool operator()(const Item &a, const Item &b) const
        {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };

    void run();
    void requestStop();
    void enqueue(std::optional<Clock::time_point> deadline, Work work);
    void scheduleTimerFiring(std::shared_ptr<TimerSource> timer, Clock::time_point due, Clock::duration interval,
                             std::shared_ptr<Work> work);

    std::string _label;
    std::mutex _lock; // guards _items, _sequence and _stopping
    std::condition_variable _wake;
    std::priority_queue<Item, std::vector<Item>, Later> _items;
    std::uint64_t _sequence = 0;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace palimo::engine
