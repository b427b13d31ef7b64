#include "engine/queue_retirement.h"
#include "runner/media/media_queue.h"

#include <gtest/gtest.h>

#include <future>

using namespace palimo::runner;

TEST(MediaQueue, WeakStepsSkipAGoneOwnerAndTheOwnerMayDieOnItsOwnQueue)
{
    palimo::engine::QueueRetirement retirement;
    struct Owner {
        explicit Owner(palimo::engine::QueueRetirement &retirement)
            : queue(palimo::engine::DispatchQueue::create("palimo.test", retirement))
        {}
        std::shared_ptr<palimo::engine::DispatchQueue> queue;
        int runs = 0;
    };
    auto owner = std::make_shared<Owner>(retirement);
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
    // retirement, not by the thread it runs on.
    retirement.shutdown();
    EXPECT_TRUE(weak.expired());
}
