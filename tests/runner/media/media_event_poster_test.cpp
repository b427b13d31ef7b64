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
