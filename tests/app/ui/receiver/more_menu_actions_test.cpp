#include "app/ui/receiver/more_menu_actions.h"
#include "app/ui/receiver/receiver_view_model.h"
#include "app/ui/receiver/receiver_view_rules.h"
#include "tests/support/screen_state_fixture.h"

using namespace palimo;
using namespace palimo::test;

namespace {

/// The screen's dialogs, counted.
struct CountingUi : ScreenStateUi {
    int usbDialogs = 0;
    int deviceDialogs = 0;
    QCoro::Task<> showPairingDevices() override
    {
        ++deviceDialogs;
        co_return;
    }
    QCoro::Task<> showUsbSetup() override
    {
        ++usbDialogs;
        co_return;
    }
};

class MoreActions : public ScreenStateTest {
public:
    void SetUp() override { host.pairDevice(kPhoneId, kCredential); }

    void connect()
    {
        startReceiver();
        state->setUi(&counting);
        connectPhone();
        controlsReceived(3);
        host.clear();
    }

    CountingUi counting;
};

struct ActionCase {
    QString value;
    std::function<bool(const app::ReceiverViewState &)> stateAfter;
    QString preference;
    QVariant stored;
    std::string hostCall;
    engine::Value hostArgument;
    std::string phoneCommand;
};

} // namespace

TEST_F(MoreActions, EveryEntryChangesItsStateItsPreferenceAndItsCall)
{
    connect();
    using S = const app::ReceiverViewState &;
    const ActionCase cases[] = {
        {"quality:high",
         [](S s) { return s.qualityPreset() == "high"; },
         "qualityPreset",
         "high",
         "",
         {},
         "qualityPreset"},
        {"display:fill", [](S s) { return s.displayMode() == "fill"; }, "displayMode", "fill", "", {}, ""},
        {"display:actual", [](S s) { return s.displayMode() == "actual"; }, "displayMode", "actual", "", {}, ""},
        {"stats", [](S s) { return s.showStats(); }, "showStats", true, "", {}, ""},
        {"stats", [](S s) { return !s.showStats(); }, "showStats", false, "", {}, ""},
        {"alwaysOnTop", [](S s) { return s.alwaysOnTop(); }, "alwaysOnTop", true, "mac_system setAlwaysOnTop", true,
         ""},
        {"autoRotate", [](S s) { return !s.autoRotate(); }, "autoRotate", false, "", {}, ""},
        {"fullscreen", [](S) { return true; }, "", {}, "mac_system toggleFullScreen", {}, ""},
        {"nonsense", [](S) { return true; }, "", {}, "", {}, ""},
    };
    for (const ActionCase &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        host.clear();
        awaitTask(app::handleMoreAction(*state, c.value));
        EXPECT_TRUE(c.stateAfter(*state));
        if (!c.preference.isEmpty()) {
            const QVariant stored = storedPreference(c.preference);
            EXPECT_EQ(stored.toString(), c.stored.toString());
        }
        if (c.hostCall.empty()) {
            EXPECT_EQ(host.names(), std::vector<std::string>{});
        } else {
            ASSERT_EQ(host.names(), std::vector<std::string>{c.hostCall});
            EXPECT_EQ(host.calls[0].arguments, c.hostArgument);
        }
        if (!c.phoneCommand.empty()) {
            EXPECT_EQ(controlsReceived(1), std::vector<std::string>{c.phoneCommand});
        }
    }
}

TEST_F(MoreActions, DialogEntriesOpenTheirDialogs)
{
    connect();
    awaitTask(app::handleMoreAction(*state, "usb"));
    awaitTask(app::handleMoreAction(*state, "devices"));
    EXPECT_EQ(counting.usbDialogs, 1);
    EXPECT_EQ(counting.deviceDialogs, 1);
}

TEST_F(MoreActions, AFailingHostCallKeepsTheToggleAndSkipsThePreference)
{
    connect();
    host.replies["mac_system setAlwaysOnTop"] = engine::MethodResult::error("WINDOW", "no window");
    EXPECT_ANY_THROW(awaitTask(app::handleMoreAction(*state, "alwaysOnTop")));
    EXPECT_TRUE(state->alwaysOnTop());
    EXPECT_FALSE(storedPreference("alwaysOnTop").isValid());
}

TEST_F(MoreActions, TheMenuKeepsTheBarUpWhileOpenAndArmsTheTimerAfter)
{
    connect();
    app::moreMenuOpened(*state);
    EXPECT_TRUE(state->menuOpen());
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_FALSE(state->controlsHidePending());
    app::moreMenuClosedWithoutChoice(*state);
    EXPECT_FALSE(state->menuOpen());
    app::moreMenuOpened(*state);
    awaitTask(app::moreMenuChosen(*state, "stats"));
    EXPECT_FALSE(state->menuOpen());
    EXPECT_TRUE(state->showStats());
}

TEST_F(MoreActions, RecordStartsThenAsksThePhoneForAKeyFrameAndStopStops)
{
    host.secrets["record_folder"] = directory.path().toStdString();
    connect();
    awaitTask(app::toggleRecording(*state));
    EXPECT_EQ(host.count("media_recorder startRecording"), 1);
    EXPECT_EQ(controlsReceived(1), std::vector<std::string>{"requestIdr"});
    host.sendRecorderEvent({{"event", "waitingForKeyframe"}});
    ASSERT_TRUE(waitUntil([&] { return state->session().recorder().waitingForKeyframe(); }));
    awaitTask(app::toggleRecording(*state));
    EXPECT_EQ(host.count("media_recorder stopRecording"), 1);
    EXPECT_EQ(host.count("media_recorder startRecording"), 1);
}

TEST_F(MoreActions, ARecordingOutlivesItsPhoneAndThePillStopsItWithoutOne)
{
    host.secrets["record_folder"] = directory.path().toStdString();
    struct Case {
        const char *name;
        const char *hostEvent; // what the host had reported when the phone went
        bool (*requested)(const app::MediaRecorderController &);
    };
    const Case cases[] = {
        {"running", "recording", [](const app::MediaRecorderController &r) { return r.recording(); }},
        {"waiting for its key frame", "waitingForKeyframe",
         [](const app::MediaRecorderController &r) { return r.waitingForKeyframe(); }},
    };
    bool started = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!started) {
            startReceiver();
            started = true;
        }
        connectPhone();
        controlsReceived(3);
        host.clear();
        awaitTask(app::toggleRecording(*state));
        host.sendRecorderEvent({{"event", c.hostEvent}});
        ASSERT_TRUE(waitUntil([&] { return c.requested(state->session().recorder()); }));

        phone->close();
        ASSERT_TRUE(waitUntil([&] { return state->session().reconnecting(); }));
        drainEvents();
        // The phone's end is not the recording's: a phone that comes back goes on into the same file.
        EXPECT_TRUE(c.requested(state->session().recorder()));
        EXPECT_EQ(host.count("media_recorder stopRecording"), 0);
        // With no phone there is no playback bar; the pill, above the overlay, is the way to stop.
        const app::ReceiverLayers layers = app::receiver_rules::layers(app::receiverViewModelOf(*state));
        EXPECT_TRUE(layers.recordingPill);
        EXPECT_TRUE(layers.reconnectOverlay);
        EXPECT_FALSE(layers.playbackBar);

        awaitTask(app::stopRecording(*state));
        EXPECT_EQ(host.count("media_recorder stopRecording"), 1);
        host.sendRecorderEvent({{"event", "finished"}, {"path", (directory.path() + "/Palimo.mp4").toStdString()}});
        ASSERT_TRUE(waitUntil([&] {
            return !state->session().recorder().recording() && !state->session().recorder().waitingForKeyframe();
        }));
        EXPECT_FALSE(app::receiver_rules::layers(app::receiverViewModelOf(*state)).recordingPill);
        // A late click on the pill meets no recording: it neither stops nor starts one.
        awaitTask(app::stopRecording(*state));
        EXPECT_EQ(host.count("media_recorder stopRecording"), 1);
        EXPECT_EQ(host.count("media_recorder startRecording"), 1);
    }
}

TEST_F(MoreActions, AScreenshotWithAPathIsToldInASnackBar)
{
    host.secrets["record_folder"] = directory.path().toStdString();
    connect();
    host.replies["media_decoder captureScreenshot"] = engine::MethodResult::success("/tmp/Palimo_shot.png");
    awaitTask(app::saveScreenshot(*state));
    EXPECT_EQ(counting.snackBars, std::vector<QString>{"Screenshot saved to /tmp/Palimo_shot.png"});
    host.replies["media_decoder captureScreenshot"] = engine::MethodResult::error("NO_FRAME", "No frame");
    EXPECT_ANY_THROW(awaitTask(app::saveScreenshot(*state)));
    EXPECT_EQ(counting.snackBars.size(), 1u);
}

TEST(MoreMenuModelFromState, ReadsTheStateOfTheMoment)
{
    engine::Engine engine;
    app::ReceiverStateEnvironment env{engine.appMessenger()};
    auto state = app::ReceiverViewState::create(env);
    const app::MoreMenuModel model = app::moreMenuModel(*state);
    EXPECT_EQ(model.qualityPreset, "automatic");
    EXPECT_EQ(model.displayMode, "fit");
    EXPECT_TRUE(model.autoRotate);
    EXPECT_FALSE(model.connected);
    EXPECT_FALSE(model.recordingPathSet);
    const app::PlaybackBarModel bar = app::playbackBarModel(*state);
    EXPECT_TRUE(bar.playing);
    EXPECT_EQ(bar.transport, "wifi");
}
