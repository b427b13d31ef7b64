#include "app/main/channels/channel_call_error.h"
#include "app/main/channels/media_recorder_controller.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/security_await.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace palimo;
using palimo::test::awaitTask;
using palimo::test::drainEvents;

namespace {

constexpr const char *kRecorder = engine::channels::kMediaRecorder;
constexpr const char *kEvents = engine::channels::kMediaRecorderEvents;
constexpr const char *kSystem = engine::channels::kSystem;
constexpr const char *kDecoder = engine::channels::kMediaDecoder;

const QDateTime kNow(QDate(2025, 3, 7), QTime(14, 5, 9, 250));

class MediaRecorderControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storeFolder(std::nullopt);
        client.initialize();
        drainEvents();
        client.addListener([this] { ++notifications; });
        client.addProgressListener([this] { ++progressNotifications; });
    }
    void storeFolder(std::optional<std::string> folder)
    {
        stored = folder;
        host.answer(kSystem, "getSecret", [this](const engine::Value &) {
            return engine::MethodResult::success(stored ? engine::Value(*stored) : engine::Value());
        });
        host.answer(kSystem, "setSecret", [this](const engine::Value &arguments) {
            stored = arguments.find("value")->asString();
            return engine::MethodResult::success();
        });
    }
    void event(engine::ValueMap map)
    {
        host.sendEvent(kEvents, engine::Value(std::move(map)));
        drainEvents();
    }

    engine::Engine engine;
    test::FakeHost host{engine.hostMessenger(), {kRecorder, kSystem, kDecoder}, {kEvents}};
    app::MediaRecorderController client{engine.appMessenger(), [] { return kNow; }};
    std::optional<std::string> stored;
    int notifications = 0;
    int progressNotifications = 0;
};

TEST(MediaRecorderFileNames, AreBuiltFromTheLocalTime)
{
    EXPECT_EQ(app::MediaRecorderController::recordingFileName("/v", kNow), "/v/Palimo_2025-03-07_14-05-09.mp4");
    EXPECT_EQ(app::MediaRecorderController::screenshotFileName("/v", kNow), "/v/Palimo_2025-03-07T14-05-09.png");
    const QDateTime early(QDate(987, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(app::MediaRecorderController::recordingFileName("/v", early), "/v/Palimo_0987-01-02_03-04-05.mp4");
}

TEST_F(MediaRecorderControllerTest, StartWithAStoredFolderRewritesItAndRequestsTheFile)
{
    storeFolder("/videos");
    awaitTask(client.start());
    EXPECT_EQ(host.callNames(), (std::vector<std::string>{"mac_system.getSecret", "mac_system.setSecret",
                                                          "media_recorder.startRecording"}));
    EXPECT_EQ(host.calls()[0].arguments, engine::Value("record_folder"));
    EXPECT_EQ(host.calls()[1].arguments,
              (engine::Value(engine::ValueMap{{"key", "record_folder"}, {"value", "/videos"}})));
    EXPECT_EQ(host.calls()[2].arguments, engine::Value("/videos/Palimo_2025-03-07_14-05-09.mp4"));
    EXPECT_TRUE(client.waitingForKeyframe());
    EXPECT_EQ(client.path(), QStringLiteral("/videos/Palimo_2025-03-07_14-05-09.mp4"));
    EXPECT_EQ(notifications, 1);
}

TEST_F(MediaRecorderControllerTest, CancelledChooserLeavesEverythingIdleAndAsksAgainNextTime)
{
    host.answer(kSystem, "chooseRecordingFolder", engine::MethodResult::success());
    awaitTask(client.start());
    EXPECT_EQ(host.callNames(), (std::vector<std::string>{"mac_system.getSecret", "mac_system.chooseRecordingFolder"}));
    EXPECT_FALSE(client.waitingForKeyframe());
    EXPECT_FALSE(stored);
    EXPECT_EQ(notifications, 0);

    host.clearCalls();
    host.answer(kSystem, "chooseRecordingFolder", engine::MethodResult::success(engine::Value("/chosen")));
    awaitTask(client.start());
    EXPECT_EQ(host.callNames(), (std::vector<std::string>{"mac_system.getSecret", "mac_system.chooseRecordingFolder",
                                                          "mac_system.setSecret", "media_recorder.startRecording"}));
    EXPECT_EQ(stored, "/chosen");

    host.clearCalls();
    EXPECT_EQ(awaitTask(client.screenshot()), std::nullopt); // the fake answers nil, as a host with no path would
    EXPECT_EQ(host.callNames(), (std::vector<std::string>{"mac_system.getSecret", "mac_system.setSecret",
                                                          "media_decoder.captureScreenshot"}));
    EXPECT_EQ(host.calls()[2].arguments, engine::Value("/chosen/Palimo_2025-03-07T14-05-09.png"));
}

TEST_F(MediaRecorderControllerTest, FailedStepsFailTheOperation)
{
    host.answer(kSystem, "getSecret", engine::MethodResult::error("KEYCHAIN", "locked"));
    EXPECT_THROW(awaitTask(client.start()), app::ChannelCallError);
    EXPECT_FALSE(client.waitingForKeyframe());

    storeFolder("/videos");
    host.answer(kRecorder, "startRecording", engine::MethodResult::error("ARGUMENT", "Missing recording path"));
    EXPECT_THROW(awaitTask(client.start()), app::ChannelCallError);
    EXPECT_TRUE(client.waitingForKeyframe());

    host.answer(kDecoder, "captureScreenshot", engine::MethodResult::error("NO_FRAME", "No decoded frame yet"));
    try {
        awaitTask(client.screenshot());
        ADD_FAILURE() << "the screenshot did not fail";
    } catch (const app::ChannelCallError &error) {
        EXPECT_EQ(error.code(), "NO_FRAME");
    }
}

TEST_F(MediaRecorderControllerTest, MediaIsForwardedOnlyWhileTheRecordingWantsIt)
{
    const engine::Bytes unit(std::vector<std::uint8_t>{0, 0, 0, 1, 0x65});
    const engine::Bytes config(std::vector<std::uint8_t>{0x11, 0x90});
    auto sendAll = [&] {
        host.clearCalls();
        client.appendVideo(unit, 1, 1);
        client.appendAudio(unit, 2);
        client.configureAudio(config, 48000, 2);
        drainEvents();
        return host.callNames();
    };
    EXPECT_EQ(sendAll(), std::vector<std::string>{"media_recorder.configureAudio"});
    event({{"event", "waitingForKeyframe"}});
    EXPECT_EQ(sendAll(), (std::vector<std::string>{"media_recorder.appendVideo", "media_recorder.configureAudio"}));
    EXPECT_EQ(host.calls()[0].arguments, (engine::Value(engine::ValueMap{{"data", unit}, {"ptsUs", 1}, {"flags", 1}})));
    event({{"event", "recording"}});
    EXPECT_EQ(sendAll(), (std::vector<std::string>{"media_recorder.appendVideo", "media_recorder.appendAudio",
                                                   "media_recorder.configureAudio"}));
    event({{"event", "finished"}});
    EXPECT_EQ(sendAll(), std::vector<std::string>{"media_recorder.configureAudio"});
}

TEST_F(MediaRecorderControllerTest, EventsUpdateTheStateAndNotifyOnceProgressOnlyItsOwnListeners)
{
    struct Case {
        engine::Value event;
        bool recording;
        bool waiting;
        double duration;
        std::int64_t bytes;
        std::optional<QString> path;
        int notifications;
        int progressNotifications;
    };
    using Map = engine::ValueMap;
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {Map{{"event", "waitingForKeyframe"}, {"path", "x"}}, false, true, 0, 0, std::nullopt, 1, 0},
        {Map{{"event", "recording"}, {"path", "/r/a.mp4"}}, true, false, 0, 0, std::nullopt, 1, 0},
        {Map{{"event", "progress"}, {"duration", 1.5}, {"bytes", 2048}}, true, false, 1.5, 2048, std::nullopt, 0, 1},
        {Map{{"event", "progress"}, {"duration", 2}}, true, false, 2.0, 2048, std::nullopt, 0, 1},
        {Map{{"event", "progress"}, {"bytes", 4096.9}}, true, false, 2.0, 4096, std::nullopt, 0, 1},
        // Numbers that are no count of bytes or seconds leave the last ones.
        {Map{{"event", "progress"}, {"duration", kNan}, {"bytes", kNan}}, true, false, 2.0, 4096, std::nullopt, 0, 1},
        {Map{{"event", "progress"}, {"duration", kInfinity}, {"bytes", 1e300}}, true, false, 2.0, 4096, std::nullopt, 0,
         1},
        {Map{{"event", "progress"}, {"duration", -kInfinity}, {"bytes", -1e19}}, true, false, 2.0, 4096, std::nullopt,
         0, 1},
        {Map{{"event", "progress"}, {"bytes", 9223372036854775808.0}}, true, false, 2.0, 4096, std::nullopt, 0, 1},
        {Map{{"event", "finished"}}, false, false, 2.0, 4096, std::nullopt, 1, 0},
        {Map{{"event", "finished"}, {"path", ""}}, false, false, 2.0, 4096, QString(), 1, 0},
        {Map{{"event", "recording"}}, true, false, 2.0, 4096, QString(), 1, 0},
        {Map{{"event", "error"}, {"message", "disk full"}}, false, false, 2.0, 4096, QString(), 1, 0},
        {Map{{"event", "other"}}, false, false, 2.0, 4096, QString(), 1, 0},
        {engine::Value(std::int64_t{3}), false, false, 2.0, 4096, QString(), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event.debugString());
        notifications = 0;
        progressNotifications = 0;
        host.sendEvent(kEvents, c.event);
        drainEvents();
        EXPECT_EQ(client.recording(), c.recording);
        EXPECT_EQ(client.waitingForKeyframe(), c.waiting);
        EXPECT_DOUBLE_EQ(client.durationSeconds(), c.duration);
        EXPECT_EQ(client.bytes(), c.bytes);
        EXPECT_EQ(client.path(), c.path);
        EXPECT_EQ(notifications, c.notifications);
        EXPECT_EQ(progressNotifications, c.progressNotifications);
    }
}

TEST_F(MediaRecorderControllerTest, AnErrorEventLogsTheHostsReason)
{
    test::LogCapture log;
    event({{"event", "error"}, {"message", "No space left on device"}});
    event({{"event", "error"}});
    EXPECT_EQ(log.lines(),
              QStringList({"Recording error: No space left on device", "Recording error: Recording failed"}));
}

TEST_F(MediaRecorderControllerTest, RevealShowsTheLastFileOnlyWhenItExists)
{
    QTemporaryDir folder;
    storeFolder(folder.path().toStdString());
    awaitTask(client.start());
    event({{"event", "finished"}}); // no path: the one from start stays
    host.clearCalls();
    awaitTask(client.reveal());
    EXPECT_TRUE(host.calls().empty());

    QFile file(*client.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    awaitTask(client.reveal());
    EXPECT_EQ(host.callNames(), std::vector<std::string>{"mac_system.reveal"});
    EXPECT_EQ(host.calls()[0].arguments, engine::Value(client.path()->toStdString()));
}

TEST_F(MediaRecorderControllerTest, StopHandsBackTheReplyAndDisposeOnlyEndsTheSubscription)
{
    host.answer(kRecorder, "stopRecording", engine::MethodResult::success(engine::Value("ok")));
    EXPECT_EQ(awaitTask(client.stop()).value, engine::Value("ok"));
    host.clearCalls();
    client.dispose();
    drainEvents();
    EXPECT_FALSE(host.hasListener(kEvents));
    EXPECT_TRUE(host.calls().empty());
    event({{"event", "recording"}});
    event({{"event", "progress"}, {"duration", 1.0}, {"bytes", 10}});
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(progressNotifications, 0);
}

} // namespace
