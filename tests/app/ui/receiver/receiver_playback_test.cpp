#include "tests/support/screen_state_fixture.h"

#include <limits>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

class ScreenPlayback : public ScreenStateTest {
public:
    void SetUp() override { host.pairDevice(kPhoneId, kCredential); }

    void connect()
    {
        startReceiver();
        connectPhone();
        controlsReceived(3);
        host.clear();
    }

    void showFrame()
    {
        host.sendDecoderEvent(readyEvent(1080, 2400));
        ASSERT_TRUE(waitUntil([&] { return state->session().decoder().hasFrame(); }));
    }
};

TEST_F(ScreenPlayback, StopAndPlayDriveTheGateTheHostAndThePhone)
{
    connect();
    awaitTask(state->session().stop());
    EXPECT_FALSE(state->session().playbackGate().playing);
    EXPECT_FALSE(state->session().decoder().playing());
    EXPECT_EQ(host.names(), (std::vector<std::string>{"media_decoder stop", "mac_system setMenuPlayback"}));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuPlayback"), std::vector<engine::Value>{false});
    EXPECT_EQ(controlsReceived(1), std::vector<std::string>{"playbackActive false"});
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_FALSE(state->controlsHidePending()); // the bar stays while stopped

    host.clear();
    awaitTask(state->session().play());
    EXPECT_TRUE(state->session().playbackGate().playing);
    EXPECT_TRUE(state->session().playbackGate().waitingForKeyframe);
    EXPECT_EQ(host.names(), (std::vector<std::string>{"media_decoder play", "mac_system setMenuPlayback"}));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuPlayback"), std::vector<engine::Value>{true});
    EXPECT_EQ(controlsReceived(1), std::vector<std::string>{"playbackActive true"});
}

TEST_F(ScreenPlayback, PlayAndStopDoNothingWithoutAPhone)
{
    startReceiver();
    host.clear();
    awaitTask(state->session().stop());
    awaitTask(state->session().play());
    host.sendMenuAction("togglePlayback");
    drainEvents();
    EXPECT_EQ(host.names(), std::vector<std::string>{});
    EXPECT_TRUE(state->session().decoder().playing());
}

TEST_F(ScreenPlayback, AFailingDecoderCallEndsTheActionAndKeepsTheGate)
{
    connect();
    host.replies = {{"media_decoder stop", engine::MethodResult::error("INVALID_DECODER_STATE", "gone")}};
    EXPECT_ANY_THROW(awaitTask(state->session().stop()));
    EXPECT_FALSE(state->session().playbackGate().playing);
    EXPECT_EQ(host.count("mac_system setMenuPlayback"), 0);
}

TEST_F(ScreenPlayback, MuteAndVolumeReachTheHostAndThePreferencesWithoutAPhone)
{
    startReceiver();
    host.clear();
    awaitTask(state->session().setMuted(true));
    EXPECT_EQ(host.names(), (std::vector<std::string>{"media_decoder setMuted", "mac_system setMenuMuted"}));
    EXPECT_EQ(host.argumentsOf("mac_system setMenuMuted"), std::vector<engine::Value>{true});
    EXPECT_EQ(storedPreference(QStringLiteral("muted")).toString(), QStringLiteral("true"));

    struct Case {
        double asked;
        double stored;
    };
    for (const Case &c : {Case{0.35, 0.35}, Case{1.3, 1.0}, Case{-0.2, 0.0}}) {
        host.clear();
        awaitTask(state->session().setVolume(c.asked));
        EXPECT_EQ(host.argumentsOf("media_decoder setVolume"), std::vector<engine::Value>{c.stored}) << c.asked;
        EXPECT_DOUBLE_EQ(storedPreference(QStringLiteral("volume")).toDouble(), c.stored) << c.asked;
        EXPECT_DOUBLE_EQ(state->session().decoder().volume(), c.stored);
    }

    // What is not a finite number is refused: nothing reaches the host or the
    // preferences, and the volume before it stays.
    for (const double asked : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        host.clear();
        awaitTask(state->session().setVolume(asked));
        EXPECT_EQ(host.count("media_decoder setVolume"), 0) << asked;
        EXPECT_DOUBLE_EQ(storedPreference(QStringLiteral("volume")).toDouble(), 0.0) << asked;
        EXPECT_DOUBLE_EQ(state->session().decoder().volume(), 0.0) << asked;
    }
}

TEST_F(ScreenPlayback, TheMenuActionsTogglePlaybackAndMuteAndAnswerNull)
{
    connect();
    host.sendMenuAction("togglePlayback");
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuPlayback") == 1; }));
    EXPECT_FALSE(state->session().decoder().playing());
    EXPECT_EQ(controlsReceived(1), std::vector<std::string>{"playbackActive false"});

    host.sendMenuAction("togglePlayback");
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuPlayback") == 2; }));
    EXPECT_TRUE(state->session().decoder().playing());

    host.sendMenuAction("toggleMute");
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system setMenuMuted") == 1; }));
    EXPECT_TRUE(state->session().decoder().muted());

    const auto before = host.calls.size();
    host.sendMenuAction("somethingElse");
    drainEvents();
    EXPECT_EQ(host.calls.size(), before);
}

TEST_F(ScreenPlayback, TheWindowFollowsTheVideosAspectRatioWhileAutoRotateIsOn)
{
    startReceiver();
    host.clear();
    host.sendDecoderEvent(readyEvent(1080, 2400));
    host.sendDecoderEvent(readyEvent(1080, 2400)); // unchanged: no second fit
    host.sendDecoderEvent(readyEvent(2400, 1080)); // rotated
    host.sendDecoderEvent(readyEvent(0, 1080));    // no size: nothing
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system resizeToAspectRatio") == 2; }));
    drainEvents();
    EXPECT_EQ(host.argumentsOf("mac_system resizeToAspectRatio"),
              (std::vector<engine::Value>{engine::ValueMap{{"width", 1080.0}, {"height", 2400.0}},
                                          engine::ValueMap{{"width", 2400.0}, {"height", 1080.0}}}));

    state->setAutoRotate(false);
    host.sendDecoderEvent(readyEvent(1080, 2400));
    drainEvents();
    EXPECT_EQ(host.count("mac_system resizeToAspectRatio"), 2);
    EXPECT_EQ(*state->lastVideoSize(), QSizeF(2400, 1080));

    // Back on, the fit waits for the next change whose size differs.
    state->setAutoRotate(true);
    host.sendDecoderEvent(readyEvent(1080, 2400));
    ASSERT_TRUE(waitUntil([&] { return host.count("mac_system resizeToAspectRatio") == 3; }));
}

TEST_F(ScreenPlayback, TheControlsHideWhileAFramePlaysUndisturbed)
{
    hideDelay = 30ms;
    connect();
    EXPECT_TRUE(state->controlsVisible());
    showFrame(); // the decoder change arms the timer
    ASSERT_TRUE(waitUntil([&] { return !state->controlsVisible(); }));

    state->showControls();
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_TRUE(state->controlsHidePending());
    ASSERT_TRUE(waitUntil([&] { return !state->controlsVisible(); }));
}

TEST_F(ScreenPlayback, TheControlsStayWhileThePointerIsOverThemOrTheMenuIsOpen)
{
    hideDelay = 30ms;
    connect();
    showFrame();
    state->setPointerOverControls(true);
    EXPECT_FALSE(state->controlsHidePending());
    state->showControls();
    EXPECT_FALSE(state->controlsHidePending());
    EXPECT_TRUE(state->controlsVisible());

    state->setPointerOverControls(false); // leaving schedules the hide again
    EXPECT_TRUE(state->controlsHidePending());

    state->setMenuOpen(true);
    state->showControls(false);
    state->scheduleControlsHide();
    EXPECT_FALSE(state->controlsHidePending());
    state->setMenuOpen(false);
    state->scheduleControlsHide();
    ASSERT_TRUE(waitUntil([&] { return !state->controlsVisible(); }));
}

TEST_F(ScreenPlayback, TheControlsStayWhileStoppedOrBeforeTheFirstFrame)
{
    hideDelay = 30ms;
    connect();
    state->showControls();
    EXPECT_FALSE(state->controlsHidePending()); // no frame yet
    showFrame();
    awaitTask(state->session().stop());
    state->showControls();
    EXPECT_FALSE(state->controlsHidePending());
    EXPECT_TRUE(state->controlsVisible());
}
