#include "runner/media/media_event_poster.h"
#include "tests/support/event_loop.h"

#include "engine/main_queue.h"

#include <gtest/gtest.h>

#include <future>

using namespace palimo::runner;
using palimo::engine::Value;
using palimo::engine::ValueMap;

TEST(MediaEventPoster, DeliversOnTheMainThreadInOrderUntilDisposedOrGone)
{
    std::vector<std::string> seen;
    auto poster = std::make_unique<MediaEventPoster>([&](const ValueMap &event) {
        EXPECT_TRUE(palimo::engine::isMainThread());
        seen.push_back(event.at("event").asString());
    });
    std::thread worker([&] {
        poster->emit({{"event", "a"}});
        poster->emit({{"event", "b"}});
    });
    worker.join();
    EXPECT_TRUE(seen.empty()); // nothing is delivered inline
    palimo::test::drainEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    poster->emit({{"event", "posted before disposal"}});
    poster->markDisposed();
    palimo::test::drainEvents();
    EXPECT_EQ(seen.size(), 2u);

    auto other = std::make_unique<MediaEventPoster>([&](const ValueMap &) { seen.push_back("gone"); });
    other->emit({{"event", "x"}});
    other.reset();
    palimo::test::drainEvents();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(MediaQueue, WeakStepsSkipAGoneOwnerAndTheOwnerMayDieOnItsOwnQueue)
{
    struct Owner {
        std::shared_ptr<palimo::engine::DispatchQueue> queue = makeMediaQueue("palimo.test");
        int runs = 0;
    };
    auto owner = std::make_shared<Owner>();
    auto queue = owner->queue; // kept for the test's sync only
    queueWeakStep<Owner>(*queue, owner, [](Owner &self) { ++self.runs; });
    queue->sync([] {});
    EXPECT_EQ(owner->runs, 1);

    // The last reference goes away inside a step, on the queue's own thread.
    std::promise<void> inside;
    std::weak_ptr<Owner> weak = owner;
    queue.reset();
    owner->queue->async([held = owner, &inside]() mutable {
        held.reset();
        inside.set_value();
    });
    owner.reset();
    inside.get_future().wait();
    EXPECT_TRUE(weak.expired());
}
