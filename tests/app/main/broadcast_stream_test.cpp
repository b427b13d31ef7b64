#include "app/main/broadcast_stream.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <vector>

using namespace palimo::app;
using palimo::test::drainEvents;
using palimo::test::waitUntil;

TEST(BroadcastStream, DeliversLaterInOrderToEveryListenerAndLosesUnheardEvents)
{
    BroadcastController<int> controller;
    controller.add(1); // nobody listens: lost
    std::vector<int> first, second;
    auto a = controller.stream().listen([&](const int &v) { first.push_back(v); });
    controller.add(2);
    auto b = controller.stream().listen([&](const int &v) { second.push_back(v); });
    controller.add(3);
    EXPECT_TRUE(first.empty()); // not synchronous
    drainEvents();
    EXPECT_EQ(first, (std::vector<int>{2, 3}));
    EXPECT_EQ(second, (std::vector<int>{3}));

    a.cancel();
    controller.add(4);
    b.cancel(); // also stops what is already queued
    drainEvents();
    EXPECT_EQ(first, (std::vector<int>{2, 3}));
    EXPECT_EQ(second, (std::vector<int>{3}));
}

TEST(BroadcastStream, ClosedControllerAddsNothingAndTellsListenersItIsDone)
{
    BroadcastController<int> controller;
    std::vector<int> seen;
    bool done = false;
    controller.stream().listen([&](const int &v) { seen.push_back(v); }, [&] { done = true; });
    controller.add(1);
    bool closed = false;
    [](BroadcastController<int> &c, bool &flag) -> QCoro::Task<> {
        co_await c.close();
        flag = true;
    }(controller, closed);
    controller.add(2);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_TRUE(controller.isClosed());
}

TEST(BroadcastStream, EventsAddedByAListenerGoOutOnALaterTurn)
{
    BroadcastController<int> controller;
    std::vector<int> seen;
    controller.stream().listen([&](const int &v) {
        seen.push_back(v);
        if (v < 3)
            controller.add(v + 1);
    });
    controller.add(1);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}
