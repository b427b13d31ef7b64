#include "engine/dispatch_queue.h"
#include "engine/queue_retirement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace palimo::engine;

namespace {

constexpr auto kRetirementDeadline = std::chrono::seconds(10);

// Says on which thread it was let go.
struct ReleaseWitness {
    explicit ReleaseWitness(std::promise<std::thread::id> *promise) : released(promise) {}
    ~ReleaseWitness() { released->set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id> *released;
};

bool ready(std::future<std::thread::id> &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

TEST(QueueRetirement, ReleasesRetiredObjectsOffTheCallingThreadAndJoinsOnShutdown)
{
    QueueRetirement retirement;
    std::promise<std::thread::id> released;
    auto future = released.get_future();
    retirement.retire(std::make_shared<ReleaseWitness>(&released));
    retirement.shutdown();
    ASSERT_TRUE(ready(future));
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

struct LastHandleCase {
    const char *name;
    bool onOwnThread;       // else on the test's thread, standing in for the main thread
    bool processRetirement; // else a retirement of the test's own
};

class QueueLastHandle : public testing::TestWithParam<LastHandleCase> {};

// Wherever the last handle goes, the queue ends on the retirement's thread:
// neither the thread that let go nor the queue's own thread joins it (the
// latter could not: joining itself throws).
TEST_P(QueueLastHandle, HandsTheQueueToItsRetirementWhichJoinsItOnItsOwnThread)
{
    const LastHandleCase &param = GetParam();
    QueueRetirement own;
    auto queue =
        param.processRetirement ? DispatchQueue::create("palimo.test") : DispatchQueue::create("palimo.test", own);
    auto shutdown = [&] { param.processRetirement ? shutdownRetirement() : own.shutdown(); };

    // Scheduled for later, the step is dropped when the queue ends: its
    // capture goes where the queue is destroyed, after its thread is joined.
    std::promise<std::thread::id> queueEnded;
    auto ended = queueEnded.get_future();
    queue->asyncAfter(DispatchQueue::Clock::now() + std::chrono::hours(1),
                      [witness = std::make_shared<ReleaseWitness>(&queueEnded)] {});

    std::promise<std::thread::id> queueThread;
    auto let = queueThread.get_future();
    if (param.onOwnThread) {
        DispatchQueue *raw = queue.get();
        raw->async([held = std::move(queue), &queueThread]() mutable {
            held.reset();
            queueThread.set_value(std::this_thread::get_id());
        });
    } else {
        queue->async([&queueThread] { queueThread.set_value(std::this_thread::get_id()); });
        queue.reset();
    }
    ASSERT_EQ(let.wait_for(kRetirementDeadline), std::future_status::ready);
    const std::thread::id queueThreadId = let.get();

    // Retired after the queue, released on the same thread just after it.
    std::promise<std::thread::id> retirementThread;
    auto probe = retirementThread.get_future();
    auto witness = std::make_shared<ReleaseWitness>(&retirementThread);
    param.processRetirement ? retire(std::move(witness)) : own.retire(std::move(witness));

    shutdown();
    ASSERT_TRUE(ready(ended));
    ASSERT_TRUE(ready(probe));
    const std::thread::id endedOn = ended.get();
    EXPECT_NE(endedOn, std::this_thread::get_id());
    EXPECT_NE(endedOn, queueThreadId);
    EXPECT_EQ(endedOn, probe.get());
}

INSTANTIATE_TEST_SUITE_P(WhereItGoes, QueueLastHandle,
                         testing::Values(LastHandleCase{"on_its_own_thread", true, false},
                                         LastHandleCase{"on_the_calling_thread", false, false},
                                         LastHandleCase{"on_its_own_thread_into_the_process", true, true}),
                         [](const testing::TestParamInfo<LastHandleCase> &info) { return info.param.name; });
