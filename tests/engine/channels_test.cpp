#include "engine/engine.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "tests/support/event_loop.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace palimo::engine;
using palimo::test::drainEvents;
using palimo::test::waitUntil;

namespace {

struct Channels : ::testing::Test {
    Engine engine;
    MethodChannel appChannel{engine.appMessenger(), "palimo_desk/test"};
    MethodChannel hostChannel{engine.hostMessenger(), "palimo_desk/test"};
    EventChannel appEvents{engine.appMessenger(), "palimo_desk/test_events"};
    EventChannel hostEvents{engine.hostMessenger(), "palimo_desk/test_events"};
};

} // namespace

TEST_F(Channels, EveryReplyKindCrossesToTheCaller)
{
    hostChannel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) {
        if (call.method == "value")
            reply.success(ValueMap{{"echo", call.arguments}});
        else if (call.method == "error")
            reply.error("ARGUMENT", "Missing key");
        else
            reply.notImplemented();
    });
    std::vector<MethodResult> results;
    for (const char *method : {"value", "error", "other"})
        appChannel.invokeMethod(method, Value(std::int64_t{7})).then([&](const MethodResult &r) {
            results.push_back(r);
        });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    EXPECT_TRUE(results[0].isSuccess());
    EXPECT_EQ(*results[0].value.find("echo"), Value(std::int64_t{7}));
    EXPECT_TRUE(results[1].isError());
    EXPECT_EQ(results[1].errorCode, "ARGUMENT");
    EXPECT_EQ(results[1].errorMessage, "Missing key");
    EXPECT_TRUE(results[1].errorDetails.isNull());
    EXPECT_TRUE(results[2].isNotImplemented());
}

TEST_F(Channels, CallsWithoutHandlerAreNotImplemented)
{
    std::optional<MethodResult> result;
    appChannel.invokeMethod("anything").then([&](const MethodResult &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->isNotImplemented());
}

TEST_F(Channels, HostCanCallApp)
{
    std::string received;
    appChannel.setMethodCallHandler([&](const MethodCall &call, MethodReply reply) {
        received = call.method + ":" + call.arguments.asString();
        reply.success();
    });
    hostChannel.invokeMethodWithoutReply("menuAction", "togglePlayback");
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, "menuAction:togglePlayback");
}

TEST_F(Channels, ReplyIsDeliveredOnALaterTurnAndOnlyOnce)
{
    hostChannel.setMethodCallHandler([](const MethodCall &, MethodReply reply) {
        reply.success("first");
        reply.success("second");
    });
    int replies = 0;
    Value last;
    appChannel.invokeMethod("twice").then([&](const MethodResult &r) {
        ++replies;
        last = r.value;
    });
    EXPECT_EQ(replies, 0); // nothing crosses synchronously
    drainEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(last, Value("first"));
}

TEST_F(Channels, CallsOnOneChannelAreHandledInTheOrderSent)
{
    std::vector<std::int64_t> handled;
    hostChannel.setMethodCallHandler([&](const MethodCall &call, MethodReply reply) {
        handled.push_back(call.arguments.asInt());
        reply.success();
    });
    for (std::int64_t i = 0; i < 200; ++i)
        appChannel.invokeMethodWithoutReply("n", Value(i));
    ASSERT_TRUE(waitUntil([&] { return handled.size() == 200; }));
    for (std::int64_t i = 0; i < 200; ++i)
        ASSERT_EQ(handled[static_cast<std::size_t>(i)], i);
}

TEST_F(Channels, EventSentBeforeTheReplyArrivesFirst)
{
    EventSink sink;
    hostEvents.setStreamHandler({[&](const Value &, EventSink s) -> std::optional<StreamError> {
                                     sink = s;
                                     return std::nullopt;
                                 },
                                 [&](const Value &) -> std::optional<StreamError> {
                                     sink = EventSink();
                                     return std::nullopt;
                                 }});
    hostChannel.setMethodCallHandler([&](const MethodCall &, MethodReply reply) {
        sink.success(ValueMap{{"event", "waitingForKeyframe"}});
        reply.success();
    });
    std::vector<std::string> seen;
    auto subscription = appEvents.listen([&](const Value &e) { seen.push_back(e.find("event")->asString()); });
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sink); }));
    appChannel.invokeMethod("play").then([&](const MethodResult &) { seen.push_back("reply"); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"waitingForKeyframe", "reply"}));
}

TEST_F(Channels, CancelledSubscriptionReceivesNothingMore)
{
    EventSink sink;
    bool cancelled = false;
    hostEvents.setStreamHandler({[&](const Value &, EventSink s) -> std::optional<StreamError> {
                                     sink = s;
                                     return std::nullopt;
                                 },
                                 [&](const Value &) -> std::optional<StreamError> {
                                     cancelled = true;
                                     return std::nullopt;
                                 }});
    int events = 0;
    auto subscription = appEvents.listen([&](const Value &) { ++events; });
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sink); }));
    sink.success(ValueMap{{"event", "one"}});
    drainEvents();
    EXPECT_EQ(events, 1);
    // Queued before the cancel, delivered after it: must not arrive.
    sink.success(ValueMap{{"event", "two"}});
    subscription->cancel();
    drainEvents();
    sink.success(ValueMap{{"event", "three"}});
    drainEvents();
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(cancelled);
}

TEST_F(Channels, EventsWithoutSubscriptionAreDropped)
{
    EventSink sink(engine.hostMessenger(), "palimo_desk/test_events");
    sink.success(ValueMap{{"event", "lost"}});
    drainEvents();
    int events = 0;
    auto subscription = appEvents.listen([&](const Value &) { ++events; });
    drainEvents();
    EXPECT_EQ(events, 0);
}

namespace {
QCoro::Task<std::string> awaitTwoCalls(MethodChannel &channel)
{
    MethodResult first = co_await channel.invokeMethod("a");
    MethodResult second = co_await channel.invokeMethod("b");
    co_return first.value.asString() + second.value.asString();
}
} // namespace

TEST_F(Channels, InvokeCanBeAwaitedInACoroutine)
{
    hostChannel.setMethodCallHandler([](const MethodCall &call, MethodReply reply) { reply.success(call.method); });
    std::string joined = QCoro::waitFor(awaitTwoCalls(appChannel));
    EXPECT_EQ(joined, "ab");
}
