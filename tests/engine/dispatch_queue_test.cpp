#include "engine/dispatch_queue.h"
#include "engine/queue_retirement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace palimo::engine;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 10s;

// Records labels in the order the queue ran them.
struct Order {
    std::mutex lock;
    std::vector<std::string> labels;
    DispatchQueue::Work add(std::string label)
    {
        return [this, label = std::move(label)] {
            std::lock_guard guard(lock);
            labels.push_back(label);
        };
    }
};

// Holds the queue's thread until released, so that tests can line up work
// behind it.
struct Blocker {
    std::promise<void> entered, release;
    DispatchQueue::Work work()
    {
        return [this] {
            entered.set_value();
            release.get_future().wait();
        };
    }
};

// A queue that ends with the test's scope, before the locals its work uses:
// the last handle goes first, then the retirement it went to is shut down.
struct ScopedQueue {
    explicit ScopedQueue(std::string label = "palimo.test")
        : handle(DispatchQueue::create(std::move(label), retirement))
    {}
    DispatchQueue *operator->() const { return handle.get(); }

    QueueRetirement retirement;
    std::shared_ptr<DispatchQueue> handle;
};

void spinUntil(DispatchQueue::Clock::time_point when)
{
    while (DispatchQueue::Clock::now() < when)
        std::this_thread::yield();
}

} // namespace

TEST(DispatchQueue, RunsAsyncWorkInOrderOnOneThread)
{
    ScopedQueue queue;
    std::vector<int> order;
    std::thread::id first;
    std::atomic<bool> sameThread{true};
    for (int i = 0; i < 100; ++i) {
        queue->async([&, i] {
            if (i == 0)
                first = std::this_thread::get_id();
            else if (std::this_thread::get_id() != first)
                sameThread = false;
            order.push_back(i);
        });
    }
    queue->sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(sameThread);
    EXPECT_NE(first, std::this_thread::get_id());
}

TEST(DispatchQueue, SyncWaitsForEarlierWork)
{
    ScopedQueue queue;
    Blocker blocker;
    queue->async(blocker.work());
    std::atomic<int> done{0};
    queue->async([&] { done = 1; });
    blocker.entered.get_future().wait();
    ScopedQueue helper("palimo.helper");
    helper->async([&] { blocker.release.set_value(); });
    int seen = -1;
    queue->sync([&] { seen = done; });
    EXPECT_EQ(seen, 1);
}

TEST(DispatchQueue, WorkSeesWhetherOtherWorkOfItsQueueIsDueBehindIt)
{
    EXPECT_FALSE(DispatchQueue::currentHasWorkWaiting()) << "outside any queue";
    ScopedQueue queue("palimo.test");
    std::vector<std::pair<std::string, bool>> seen;
    const auto look = [&](std::string when) {
        return [&, when = std::move(when)] { seen.emplace_back(when, DispatchQueue::currentHasWorkWaiting()); };
    };
    // Each step runs while the queue holds what the step's name says.
    queue->sync(look("alone"));
    queue->asyncAfter(DispatchQueue::Clock::now() + 1h, [] {});
    queue->sync(look("with only later work"));
    Blocker blocker;
    queue->async(blocker.work());
    blocker.entered.get_future().wait();
    queue->async(look("with work due behind it"));
    queue->async([] {});
    blocker.release.set_value();
    queue->sync(look("last of the due work"));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"alone", false},
                                                               {"with only later work", false},
                                                               {"with work due behind it", true},
                                                               {"last of the due work", false}}));
}

TEST(DispatchQueue, AsyncAfterRunsAtItsDeadlineNotBefore)
{
    ScopedQueue queue;
    Order order;
    const auto start = DispatchQueue::Clock::now();
    std::promise<DispatchQueue::Clock::time_point> ran;
    queue->asyncAfter(start + 80ms, [&] { ran.set_value(DispatchQueue::Clock::now()); });
    // Immediate work is not held up by the later item.
    queue->async(order.add("immediate"));
    queue->sync(order.add("sync"));
    auto ranAt = ran.get_future();
    EXPECT_EQ(ranAt.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(ranAt.wait_for(kDeadline), std::future_status::ready);
    EXPECT_GE(ranAt.get() - start, 80ms);
    EXPECT_EQ(order.labels, (std::vector<std::string>{"immediate", "sync"}));
}

TEST(DispatchQueue, DueDeadlineRunsBeforeWorkQueuedAfterIt)
{
    ScopedQueue queue;
    Order order;
    Blocker blocker;
    queue->async(blocker.work());
    blocker.entered.get_future().wait();

    const auto deadline = DispatchQueue::Clock::now() + 5ms;
    queue->async(order.add("before deadline"));
    queue->asyncAfter(deadline, order.add("deadline A"));
    queue->asyncAfter(deadline, order.add("deadline B")); // same due time: FIFO
    spinUntil(deadline + 1ms);
    queue->async(order.add("after deadline 1"));
    queue->async(order.add("after deadline 2"));
    queue->asyncAfter(deadline - 1ms, order.add("earlier deadline queued late"));
    blocker.release.set_value();
    queue->sync(order.add("sync after all"));

    EXPECT_EQ(order.labels,
              (std::vector<std::string>{"before deadline", "earlier deadline queued late", "deadline A", "deadline B",
                                        "after deadline 1", "after deadline 2", "sync after all"}));
}

TEST(DispatchQueue, DeadlineItemRunsOnTimeWhileOrdinaryWorkKeepsArriving)
{
    struct Trial {
        bool ran = false;
        int ordinaryRunBeforeDeadlineItem = -1;
        int queuedBeforeDue = 0;
        int queued = 0;
        int ordinaryRun = 0;
        DispatchQueue::Clock::duration lateness{};
    };
    const auto trial = [] {
        Trial result;
        ScopedQueue queue;
        std::promise<DispatchQueue::Clock::time_point> ran;
        auto ranAt = ran.get_future();
        std::atomic<int> ordinaryRun{0};
        const auto due = DispatchQueue::Clock::now() + 20ms;
        queue->asyncAfter(due, [&] {
            result.ordinaryRunBeforeDeadlineItem = ordinaryRun.load();
            ran.set_value(DispatchQueue::Clock::now());
        });
        // A steady stream of short items (0.1 ms of work every 0.2 ms) keeps
        // the queue busy from before the deadline until after it.
        const auto giveUp = DispatchQueue::Clock::now() + kDeadline;
        while (ranAt.wait_for(0s) != std::future_status::ready && DispatchQueue::Clock::now() < giveUp) {
            if (DispatchQueue::Clock::now() < due)
                ++result.queuedBeforeDue;
            queue->async([&] {
                spinUntil(DispatchQueue::Clock::now() + 100us);
                ++ordinaryRun;
            });
            ++result.queued;
            spinUntil(DispatchQueue::Clock::now() + 200us);
        }
        result.ran = ranAt.wait_for(0s) == std::future_status::ready;
        if (result.ran)
            result.lateness = ranAt.get() - due;
        queue->sync([] {});
        result.ordinaryRun = ordinaryRun.load();
        return result;
    };
    // The stream must really keep arriving up to the deadline; a loaded
    // machine may hold the producing thread back for the whole 20 ms, and
    // such a trial shows nothing, so it is run again.
    Trial result;
    for (int attempt = 0; attempt < 10; ++attempt) {
        result = trial();
        if (!result.ran || result.queuedBeforeDue > 20)
            break;
    }
    // Starved, it would wait until the stream of work stops.
    ASSERT_TRUE(result.ran);
    ASSERT_GT(result.queuedBeforeDue, 20) << "the work never kept arriving up to the deadline";
    // Nothing queued after its deadline ran before it; only items queued
    // before the deadline may have.
    EXPECT_LE(result.ordinaryRunBeforeDeadlineItem, result.queuedBeforeDue);
    // How late it ran is not checked: the order above is what shows the
    // fault, and a loaded machine may keep the thread off the processor for
    // longer than any bound a quiet one would suggest.
    EXPECT_GE(result.lateness, 0ms);
    EXPECT_EQ(result.ordinaryRun, result.queued);
}

TEST(DispatchQueue, RepeatingTimerFiresUntilCancelled)
{
    ScopedQueue queue;
    std::atomic<int> firings{0};
    std::promise<void> thirdFiring;
    auto timer = queue->scheduleRepeating(10ms, [&] {
        if (++firings == 3)
            thirdFiring.set_value();
    });
    ASSERT_EQ(thirdFiring.get_future().wait_for(kDeadline), std::future_status::ready);
    timer->cancel();
    queue->sync([] {});
    const int atCancel = firings;
    // A marker six intervals later on the same queue: any firing still
    // scheduled would have run before it.
    std::promise<void> marker;
    queue->asyncAfter(DispatchQueue::Clock::now() + 60ms, [&] { marker.set_value(); });
    ASSERT_EQ(marker.get_future().wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(firings, atCancel);
}

TEST(DispatchQueue, RetiredQueueDropsLaterWorkAndIsJoined)
{
    std::atomic<bool> ran{false};
    {
        ScopedQueue queue;
        queue->asyncAfter(DispatchQueue::Clock::now() + 10s, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

TEST(DispatchQueue, WorkMayQueueMoreWorkFromItsDestructor)
{
    // What a finished item captured is released outside the queue's lock.
    struct QueuesOnRelease {
        DispatchQueue *queue = nullptr;
        std::promise<void> *released = nullptr;
        ~QueuesOnRelease()
        {
            if (queue)
                queue->async([released = released] { released->set_value(); });
        }
    };
    ScopedQueue queue;
    std::promise<void> released;
    auto capture = std::make_shared<QueuesOnRelease>();
    capture->queue = queue.handle.get();
    capture->released = &released;
    queue->async([capture = std::move(capture)] {});
    EXPECT_EQ(released.get_future().wait_for(kDeadline), std::future_status::ready);
}

namespace {

// Ends every queue thread of the process; exits 0 when that also ended a queue
// whose owner never destroyed it and cut short work that checks for it.
[[noreturn]] void endEveryThreadAndExit()
{
    std::promise<void> started;
    // Never let go, as a queue left in a lost task.
    auto *leaked = new std::shared_ptr<DispatchQueue>(DispatchQueue::create("palimo.test"));
    (*leaked)->async([&] {
        started.set_value();
        while (!DispatchQueue::currentIsStopping())
            std::this_thread::yield();
    });
    const bool ran = started.get_future().wait_for(kDeadline) == std::future_status::ready;
    const bool ended = DispatchQueue::endAllThreads(DispatchQueue::Clock::now() + kDeadline);
    std::_Exit(ran && ended && !DispatchQueue::currentIsStopping() ? 0 : 1);
}

} // namespace

TEST(DispatchQueue, EndingAllThreadsEndsLeftBehindQueuesAndCutsStoppableWorkShort)
{
    // It ends every queue of the process: it runs in a child process.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(endEveryThreadAndExit(), ::testing::ExitedWithCode(0), "");
}
