#include "app/main/channels/channel_call_error.h"
#include "app/main/channels/media_decoder_controller.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_host.h"
#include "tests/support/security_await.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace palimo;
using palimo::test::awaitTask;
using palimo::test::drainEvents;

namespace {

constexpr const char *kDecoder = engine::channels::kMediaDecoder;
constexpr const char *kEvents = engine::channels::kMediaDecoderEvents;

class MediaDecoderControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.answer(kDecoder, "create", engine::MethodResult::success(std::int64_t{42}));
        client.addListener([this] { ++notifications; });
    }
    void initialize()
    {
        awaitTask(client.initialize());
        host.clearCalls();
        notifications = 0;
    }
    engine::Engine engine;
    test::FakeHost host{engine.hostMessenger(), {kDecoder}, {kEvents}};
    app::MediaDecoderController client{engine.appMessenger()};
    int notifications = 0;
};

TEST_F(MediaDecoderControllerTest, InitializeListensBeforeCreatingAndKeepsTheTexture)
{
    awaitTask(client.initialize());
    EXPECT_TRUE(host.hasListener(kEvents));
    EXPECT_EQ(host.callNames(), std::vector<std::string>{"media_decoder.create"});
    EXPECT_EQ(client.textureId(), 42);
    EXPECT_EQ(notifications, 1);
}

TEST_F(MediaDecoderControllerTest, FailedCreateFailsInitializeAndLeavesNoTexture)
{
    host.answer(kDecoder, "create", engine::MethodResult::error("NO_DECODER", "gone"));
    EXPECT_THROW(awaitTask(client.initialize()), app::ChannelCallError);
    EXPECT_FALSE(client.textureId());
}

struct EventCase {
    const char *name;
    engine::Value event;
    int notifications;
    std::function<void(const app::MediaDecoderController &)> check;
};

TEST_F(MediaDecoderControllerTest, EachEventChangesItsFieldsAndNotifiesOnce)
{
    using Map = engine::ValueMap;
    const QString resync = QStringLiteral("Resynchronizing audio\u2026");
    const std::vector<EventCase> cases = {
        {"ready", Map{{"event", "ready"}, {"textureId", 7}, {"width", 1920}, {"height", 1080}}, 1,
         [](const auto &c) {
             EXPECT_EQ(c.textureId(), 7);
             EXPECT_EQ(c.width(), 1920);
             EXPECT_EQ(c.height(), 1080);
             EXPECT_TRUE(c.hasFrame());
             EXPECT_FALSE(c.error());
         }},
        {"ready with numbers beyond a 64-bit integer",
         Map{{"event", "ready"},
             {"textureId", std::numeric_limits<double>::quiet_NaN()},
             {"width", 1e300},
             {"height", -std::numeric_limits<double>::infinity()}},
         1,
         [](const auto &c) {
             EXPECT_FALSE(c.textureId());
             EXPECT_FALSE(c.width());
             EXPECT_FALSE(c.height());
             EXPECT_TRUE(c.hasFrame());
         }},
        {"ready with whole doubles", Map{{"event", "ready"}, {"textureId", 7.0}, {"width", 1080.0}, {"height", 2400.0}},
         1,
         [](const auto &c) {
             EXPECT_EQ(c.textureId(), 7);
             EXPECT_EQ(c.width(), 1080);
             EXPECT_EQ(c.height(), 2400);
         }},
        {"ready without size", Map{{"event", "ready"}, {"textureId", 7}}, 1,
         [](const auto &c) {
             EXPECT_FALSE(c.width());
             EXPECT_FALSE(c.height());
             EXPECT_TRUE(c.hasFrame());
         }},
        {"audioReady", Map{{"event", "audioReady"}}, 1, [](const auto &c) { EXPECT_FALSE(c.audioStatus()); }},
        {"audioUnavailable", Map{{"event", "audioUnavailable"}, {"message", "No output"}}, 1,
         [](const auto &c) { EXPECT_EQ(c.audioStatus(), QStringLiteral("No output")); }},
        {"audioUnavailable without message", Map{{"event", "audioUnavailable"}}, 1,
         [](const auto &c) { EXPECT_EQ(c.audioStatus(), QStringLiteral("Device audio unavailable")); }},
        {"audioDiscontinuity", Map{{"event", "audioDiscontinuity"}}, 1,
         [resync](const auto &c) { EXPECT_EQ(c.audioStatus(), resync); }},
        {"waitingForKeyframe", Map{{"event", "waitingForKeyframe"}}, 1,
         [](const auto &c) {
             EXPECT_FALSE(c.hasFrame());
             EXPECT_FALSE(c.error());
         }},
        {"playbackStopped", Map{{"event", "playbackStopped"}}, 1,
         [](const auto &c) {
             EXPECT_FALSE(c.playing());
             EXPECT_FALSE(c.hasFrame());
             EXPECT_FALSE(c.audioStatus());
         }},
        {"error", Map{{"event", "error"}, {"message", "Bad stream"}}, 1,
         [](const auto &c) { EXPECT_EQ(c.error(), QStringLiteral("Bad stream")); }},
        {"error without message", Map{{"event", "error"}}, 1,
         [](const auto &c) { EXPECT_EQ(c.error(), QStringLiteral("Media decoder error")); }},
        {"unknown", Map{{"event", "somethingNew"}}, 1, [](const auto &c) { EXPECT_TRUE(c.playing()); }},
        {"no name", Map{{"width", 5}}, 1, [](const auto &c) { EXPECT_FALSE(c.width()); }},
        {"not a map", engine::Value("ready"), 0, [](const auto &c) { EXPECT_FALSE(c.hasFrame()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine::Engine freshEngine;
        test::FakeHost freshHost{freshEngine.hostMessenger(), {kDecoder}, {kEvents}};
        app::MediaDecoderController fresh{freshEngine.appMessenger()};
        awaitTask(fresh.initialize());
        if (std::string(c.name) != "ready" && std::string(c.name) != "ready without size" &&
            std::string(c.name) != "not a map") {
            // A frame and an error on screen show what the event clears or keeps.
            freshHost.sendEvent(kEvents, engine::ValueMap{{"event", "error"}, {"message", "earlier"}});
            drainEvents();
        }
        int count = 0;
        fresh.addListener([&] { ++count; });
        freshHost.sendEvent(kEvents, c.event);
        drainEvents();
        EXPECT_EQ(count, c.notifications);
        c.check(fresh);
    }
}

TEST_F(MediaDecoderControllerTest, AKeyframeRequestOfTheDecoderReachesItsHandlerAndChangesNoState)
{
    initialize();
    int asked = 0;
    client.setKeyframeNeededHandler([&] { ++asked; });
    host.sendEvent(kEvents, engine::ValueMap{{"event", "ready"}, {"textureId", 42}});
    drainEvents();
    const int notified = notifications;
    host.sendEvent(kEvents, engine::ValueMap{{"event", "keyframeNeeded"}});
    drainEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(notifications, notified);
    EXPECT_TRUE(client.hasFrame()); // the picture on screen stays

    client.dispose();
    host.sendEvent(kEvents, engine::ValueMap{{"event", "keyframeNeeded"}});
    drainEvents();
    EXPECT_EQ(asked, 1);
}

TEST_F(MediaDecoderControllerTest, PlayAndStopSendOnlyWhenTheyChangeSomething)
{
    initialize();
    awaitTask(client.play());
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(notifications, 0);

    host.sendEvent(kEvents, engine::ValueMap{{"event", "ready"}, {"textureId", 42}});
    drainEvents();
    awaitTask(client.stop());
    EXPECT_FALSE(client.playing());
    EXPECT_FALSE(client.hasFrame());
    awaitTask(client.stop());
    EXPECT_EQ(host.callNames(), std::vector<std::string>{"media_decoder.stop"});

    awaitTask(client.play());
    EXPECT_TRUE(client.playing());
    EXPECT_EQ(client.audioStatus(), QStringLiteral("Waiting for live audio\u2026"));
    EXPECT_EQ(host.callNames(), (std::vector<std::string>{"media_decoder.stop", "media_decoder.play"}));
    EXPECT_EQ(notifications, 3); // ready, stop, play
}

TEST_F(MediaDecoderControllerTest, VolumeIsClampedBeforeItIsStoredAndSent)
{
    initialize();
    const std::vector<std::pair<double, double>> cases = {{1.7, 1.0}, {-0.2, 0.0}, {0.35, 0.35}};
    for (const auto &[given, kept] : cases) {
        host.clearCalls();
        awaitTask(client.setVolume(given));
        EXPECT_DOUBLE_EQ(client.volume(), kept);
        ASSERT_EQ(host.calls().size(), 1u);
        EXPECT_EQ(host.calls()[0].arguments, engine::Value(kept));
    }
    awaitTask(client.setMuted(true));
    EXPECT_TRUE(client.muted());
    EXPECT_EQ(host.calls().back().arguments, engine::Value(true));
}

TEST_F(MediaDecoderControllerTest, AVolumeThatIsNotAFiniteNumberIsRefused)
{
    initialize();
    awaitTask(client.setVolume(0.35));
    for (const double given : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        host.clearCalls();
        notifications = 0;
        awaitTask(client.setVolume(given));
        EXPECT_DOUBLE_EQ(client.volume(), 0.35) << given;
        EXPECT_TRUE(host.calls().empty()) << given;
        EXPECT_EQ(notifications, 0) << given;
    }
}

TEST_F(MediaDecoderControllerTest, EmptyPayloadsAreNotSentAndFailuresBecomeTheError)
{
    initialize();
    client.decodeVideo(engine::Bytes(), 1);
    client.decodeAudio(engine::Bytes(), 1);
    client.configureAudio(engine::Bytes(), 48000, 2);
    drainEvents();
    EXPECT_TRUE(host.calls().empty());
    EXPECT_FALSE(client.audioStatus());
    EXPECT_EQ(notifications, 0);

    host.answer(kDecoder, "decodeVideo", engine::MethodResult::error("NO_DECODER", "Decoder not created"));
    const engine::Bytes unit(std::vector<std::uint8_t>{0, 0, 0, 1, 0x65});
    client.decodeVideo(unit, 33'333);
    drainEvents();
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].arguments, (engine::Value(engine::ValueMap{{"data", unit}, {"ptsUs", 33'333}})));
    EXPECT_EQ(client.error(), QStringLiteral("NO_DECODER: Decoder not created"));
    EXPECT_EQ(notifications, 1);

    host.sendError(kEvents, "STREAM", "broken");
    drainEvents();
    EXPECT_EQ(client.error(), QStringLiteral("STREAM: broken"));
}

TEST_F(MediaDecoderControllerTest, AudioNoticesShowTheirTextAndAreSentWithoutReason)
{
    initialize();
    client.audioUnavailable(QStringLiteral("Phone muted"));
    EXPECT_EQ(client.audioStatus(), QStringLiteral("Phone muted"));
    client.audioUnavailable(std::nullopt);
    EXPECT_EQ(client.audioStatus(), QStringLiteral("Device audio unavailable"));
    client.configureAudio(engine::Bytes(std::vector<std::uint8_t>{0x11, 0x90}), 48000, 2);
    EXPECT_EQ(client.audioStatus(), QStringLiteral("Preparing audio\u2026"));
    client.audioDiscontinuity();
    EXPECT_EQ(client.audioStatus(), QStringLiteral("Resynchronizing audio\u2026"));
    drainEvents();
    EXPECT_EQ(host.callNames(),
              (std::vector<std::string>{"media_decoder.audioUnavailable", "media_decoder.audioUnavailable",
                                        "media_decoder.configureAudio", "media_decoder.audioDiscontinuity"}));
    EXPECT_TRUE(host.calls()[0].arguments.isNull());
    EXPECT_EQ(notifications, 4);
}

TEST_F(MediaDecoderControllerTest, FailedAwaitedCallFailsAndKeepsTheStateItSet)
{
    initialize();
    host.answer(kDecoder, "stop", engine::MethodResult::error("FAILED", "no"));
    EXPECT_THROW(awaitTask(client.stop()), app::ChannelCallError);
    EXPECT_FALSE(client.playing());
}

TEST_F(MediaDecoderControllerTest, AfterDisposeNothingIsSentOrNotified)
{
    initialize();
    client.dispose();
    drainEvents();
    EXPECT_FALSE(host.hasListener(kEvents));
    EXPECT_EQ(host.callNames(), std::vector<std::string>{"media_decoder.dispose"});
    host.clearCalls();
    const engine::Bytes unit(std::vector<std::uint8_t>{0, 0, 0, 1, 0x65});
    client.decodeVideo(unit, 0);
    client.decodeAudio(unit, 0);
    client.configureAudio(unit, 48000, 2);
    awaitTask(client.stop());
    awaitTask(client.play());
    drainEvents();
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(notifications, 0);
}

} // namespace
