#include "dispatch_queue.h"

#include <future>

#include <pthread.h>

namespace palimo::engine {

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

DispatchQueue::DispatchQueue(std::string label) : _label(std::move(label))
{
    _thread = std::thread([this] { run(); });
    // Thread names are limited to 15 characters on Linux.
    pthread_setname_np(_thread.native_handle(), _label.substr(0, 15).c_str());
}

DispatchQueue::~DispatchQueue()
{
    {
        std::lock_guard guard(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
}

void DispatchQueue::enqueue(std::optional<Clock::time_point> deadline, Work work)
{
    {
        std::lock_guard guard(_lock);
        if (_stopping)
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
