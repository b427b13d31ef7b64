#include "engine/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace palimo::engine;
using namespace std::chrono_literals;

TEST(DispatchQueue, RunsAsyncWorkInOrderOnOneThread)
{
    DispatchQueue queue("palimo.test");
    std::vector<int> order;
    std::thread::id first;
    std::atomic<bool> sameThread{true};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            if (i == 0)
                first = std::this_thread::get_id();
            else if (std::this_thread::get_id() != first)
                sameThread = false;
            order.push_back(i);
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(sameThread);
    EXPECT_NE(first, std::this_thread::get_id());
}

TEST(DispatchQueue, SyncWaitsForEarlierWork)
{
    DispatchQueue queue("palimo.test");
    std::atomic<int> done{0};
    queue.async([&] {
        std::this_thread::sleep_for(50ms);
        done = 1;
    });
    int seen = -1;
    queue.sync([&] { seen = done; });
    EXPECT_EQ(seen, 1);
}

TEST(DispatchQueue, AsyncAfterRunsAtItsDeadlineNotBefore)
{
    DispatchQueue queue("palimo.test");
    const auto start = DispatchQueue::Clock::now();
    std::atomic<bool> ran{false};
    DispatchQueue::Clock::time_point ranAt;
    queue.asyncAfter(start + 80ms, [&] {
        ranAt = DispatchQueue::Clock::now();
        ran = true;
    });
    // Immediate work is not held up by the later item.
    std::atomic<bool> immediate{false};
    queue.async([&] { immediate = true; });
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(immediate);
    EXPECT_FALSE(ran);
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(ran);
    EXPECT_GE(ranAt - start, 80ms);
}

TEST(DispatchQueue, RepeatingTimerFiresUntilCancelled)
{
    DispatchQueue queue("palimo.test");
    std::atomic<int> firings{0};
    auto timer = queue.scheduleRepeating(10ms, [&] { ++firings; });
    std::this_thread::sleep_for(120ms);
    timer->cancel();
    queue.sync([] {});
    const int atCancel = firings;
    EXPECT_GE(atCancel, 3);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(firings, atCancel);
}

TEST(DispatchQueue, DestructorDropsLaterWorkAndJoins)
{
    std::atomic<bool> ran{false};
    {
        DispatchQueue queue("palimo.test");
        queue.asyncAfter(DispatchQueue::Clock::now() + 10s, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}
