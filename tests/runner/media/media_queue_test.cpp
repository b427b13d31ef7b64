#include "engine/queue_retirement.h"
#include "runner/media/media_queue.h"

#include <gtest/gtest.h>

#include <future>

using namespace palimo::runner;

TEST(MediaQueue, WeakStepsSkipAGoneOwnerAndTheOwnerMayDieOnItsOwnQueue)
{
    palimo::engine::QueueRetirement shutdown;
    struct Owner {
        palimo::engine::QueueRetirement *shutdown = nullptr;
        std::shared_ptr<palimo::engine::DispatchQueue> queue =
            std::make_shared<palimo::engine::DispatchQueue>("palimo.test");
        int runs = 0;
        ~Owner() { shutdown->retire(std::move(queue)); }
    };
    auto owner = std::make_shared<Owner>();
    owner->shutdown = &shutdown;
    auto *queue = owner->queue.get();
    queueWeakStep<Owner>(*queue, owner, [](Owner &self) { ++self.runs; });
    queue->sync([] {});
    EXPECT_EQ(owner->runs, 1);

    // The last reference goes away inside a step, on the queue's own thread.
    std::promise<std::thread::id> inside;
    std::weak_ptr<Owner> weak = owner;
    queue->async([held = owner, &inside]() mutable {
        held.reset();
        inside.set_value(std::this_thread::get_id());
    });
    owner.reset();
    EXPECT_NE(inside.get_future().get(), std::this_thread::get_id());
    // A step for a gone owner does nothing; the queue itself is joined by the
    // shutdown, not by the thread it runs on.
    shutdown.shutdown();
    EXPECT_TRUE(weak.expired());
}

TEST(QueueRetirement, ReleasesRetiredObjectsOffTheCallingThreadAndJoinsOnShutdown)
{
    palimo::engine::QueueRetirement shutdown;
    struct Marker {
        explicit Marker(std::promise<std::thread::id> *promise) : released(promise) {}
        std::promise<std::thread::id> *released;
        ~Marker() { released->set_value(std::this_thread::get_id()); }
    };
    std::promise<std::thread::id> released;
    auto marker = std::make_shared<Marker>(&released);
    auto future = released.get_future();
    shutdown.retire(std::move(marker));
    shutdown.shutdown();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}
