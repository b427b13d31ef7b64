#include "dispatch_queue.h"

#include "queue_retirement.h"

#include <future>
#include <set>

#include <pthread.h>

namespace palimo::engine {

namespace {

// Every live queue of the process and how many of their threads still run,
// so that the process can end them all before it exits: a thread still
// running when exit-time cleanup frees what it uses would crash the exit.
struct LiveQueues {
    std::mutex lock; // guards queues and running
    std::condition_variable threadEnded;
    std::set<DispatchQueue *> queues;
    int running = 0;
};

LiveQueues &liveQueues()
{
    // Never destroyed: queues may be destroyed during exit-time cleanup.
    static auto *live = new LiveQueues();
    return *live;
}

thread_local DispatchQueue *t_currentQueue = nullptr;

} // namespace

void TimerSource::cancel()
{
    std::lock_guard guard(_lock);
    _cancelled = true;
}

bool TimerSource::isCancelled() const
{
    std::lock_guard guard(_lock);
    return _cancelled;
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label)
{
    return create(std::move(label), QueueRetirement::process());
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, QueueRetirement &retirement)
{
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label)),
                                          [&retirement](DispatchQueue *queue) { retirement.retireQueue(queue); });
}

DispatchQueue::DispatchQueue(std::string label) : _label(std::move(label))
{
    LiveQueues &live = liveQueues();
    {
        std::lock_guard guard(live.lock);
        live.queues.insert(this);
        ++live.running;
    }
    live.threadEnded.notify_all(); // an ending process stops this one too
    _thread = std::thread([this] {
        t_currentQueue = this;
        run();
        t_currentQueue = nullptr;
        LiveQueues &live = liveQueues();
        {
            std::lock_guard guard(live.lock);
            --live.running;
        }
        live.threadEnded.notify_all();
    });
    // Thread names are limited to 15 characters on Linux.
    pthread_setname_np(_thread.native_handle(), _label.substr(0, 15).c_str());
}

DispatchQueue::~DispatchQueue()
{
    {
        LiveQueues &live = liveQueues();
        std::lock_guard guard(live.lock);
        live.queues.erase(this);
    }
    requestStop();
    _thread.join();
}

void DispatchQueue::requestStop()
{
    {
        std::lock_guard guard(_lock);
        _stopping = true;
    }
    _wake.notify_all();
}

bool DispatchQueue::currentIsStopping()
{
    DispatchQueue *queue = t_currentQueue;
    if (!queue)
        return false;
    std::lock_guard guard(queue->_lock);
    return queue->_stopping;
}

bool DispatchQueue::currentHasWorkWaiting()
{
    DispatchQueue *queue = t_currentQueue;
    if (!queue)
        return false;
    std::lock_guard guard(queue->_lock);
    return !queue->_items.empty() && queue->_items.top().due <= Clock::now();
}

bool DispatchQueue::endAllThreads(Clock::time_point deadline)
{
    LiveQueues &live = liveQueues();
    std::unique_lock guard(live.lock);
    for (;;) {
        // Again after every wake: work that ends may have made new queues.
        for (DispatchQueue *queue : live.queues)
            queue->requestStop();
        if (live.running == 0)
            return true;
        if (live.threadEnded.wait_until(guard, deadline) == std::cv_status::timeout)
            return live.running == 0;
    }
}

void DispatchQueue::enqueue(std::optional<Clock::time_point> deadline, Work work)
{
    {
        std::lock_guard guard(_lock);
        // A stopping queue drops later work but takes work due now: while its
        // thread runs, that work still runs; once the thread has ended, it is
        // kept unrun and let go with the queue. Either way nothing is let go
        // here, on the queuing thread, which may be the very thread that the
        // released object would have to join.
        if (_stopping && deadline)
            return;
        // Ordinary work is due when it is queued. Reading the clock under the
        // lock keeps due times in sequence order, so a deadline that has come
        // runs before anything queued after it, and immediate items stay FIFO.
        _items.push(Item{deadline.value_or(Clock::now()), _sequence++, std::move(work)});
    }
    _wake.notify_all();
}

void DispatchQueue::async(Work work)
{
    enqueue(std::nullopt, std::move(work));
}

void DispatchQueue::sync(Work work)
{
    std::promise<void> done;
    auto finished = done.get_future();
    enqueue(std::nullopt, [&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void DispatchQueue::asyncAfter(Clock::time_point deadline, Work work)
{
    enqueue(deadline, std::move(work));
}

std::shared_ptr<TimerSource> DispatchQueue::scheduleRepeating(Clock::duration interval, Work work,
                                                              std::optional<Clock::duration> initialDelay)
{
    auto timer = std::make_shared<TimerSource>();
    scheduleTimerFiring(timer, Clock::now() + initialDelay.value_or(interval), interval,
                        std::make_shared<Work>(std::move(work)));
    return timer;
}

void DispatchQueue::scheduleTimerFiring(std::shared_ptr<TimerSource> timer, Clock::time_point due,
                                        Clock::duration interval, std::shared_ptr<Work> work)
{
    std::weak_ptr<TimerSource> weakTimer = timer;
    enqueue(due, [this, weakTimer, due, interval, work] {
        auto timer = weakTimer.lock();
        if (!timer || timer->isCancelled())
            return;
        (*work)();
        if (timer->isCancelled())
            return;
        // Next firing on the fixed grid; skip missed ticks rather than bunch them.
        auto next = due + interval;
        const auto now = Clock::now();
        while (next <= now)
            next += interval;
        scheduleTimerFiring(timer, next, interval, work);
    });
}

void DispatchQueue::run()
{
    std::unique_lock guard(_lock);
    for (;;) {
        if (_items.empty()) {
            if (_stopping)
                return;
            _wake.wait(guard);
            continue;
        }
        const auto due = _items.top().due;
        const auto now = Clock::now();
        if (due > now) {
            if (_stopping) // drop work scheduled for later
                return;
            _wake.wait_until(guard, due);
            continue;
        }
        Work work = std::move(const_cast<Item &>(_items.top()).work);
        _items.pop();
        guard.unlock();
        work();
        // What the work captured goes here, outside the lock: a destructor
        // may queue more work.
        work = nullptr;
        guard.lock();
    }
}

} // namespace palimo::engine
