#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/receiver/recording_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/screen_view_grab.h"
#include "tests/support/screen_widget_fixture.h"

#include <QTest>

#include <algorithm>

namespace palimo::app {
namespace {

/// The real screen widget over the real state, the fake host and a phone on loopback.
class ReceiverScreenKeys : public test::ScreenWidgetTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showScreen(QSize(900, 640)));
        screen->view().setFocus();
        host.clear();
    }

    void press(int key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&screen->view(), Qt::Key(key));
    }
};

TEST_F(ReceiverScreenKeys, SpaceWithoutPhoneOnlyShowsTheControls)
{
    state->showControls(false);
    press(Qt::Key_Space);
    test::drainEvents();
    EXPECT_TRUE(state->controlsVisible());
    EXPECT_EQ(host.count("media_decoder stop"), 0);
    EXPECT_EQ(host.count("media_decoder play"), 0);
}

TEST_F(ReceiverScreenKeys, SpaceStopsAndPlaysAPhoneStream)
{
    auto &phone = connectPhone();
    (void)phone;
    controlsReceived(2);
    press(Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return !state->session().decoder().playing(); }));
    EXPECT_EQ(controlsReceived(1), (std::vector<std::string>{"playbackActive false"}));
    EXPECT_EQ(screen->view().content(), ReceiverContent::PlaybackStopped);
    test::saveScreen(test::grabWindow(*screen), QStringLiteral("screen_stopped_by_space"));

    press(Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return state->session().decoder().playing(); }));
    EXPECT_EQ(controlsReceived(1), (std::vector<std::string>{"playbackActive true"}));
    const std::vector<std::string> names = host.names();
    const auto stop = std::find(names.begin(), names.end(), "media_decoder stop");
    EXPECT_NE(stop, names.end());
    EXPECT_NE(std::find(stop, names.end(), "media_decoder play"), names.end());
}

TEST_F(ReceiverScreenKeys, MuteAndHeldVolumeKeysReachHostAndPreferences)
{
    press(Qt::Key_M);
    ASSERT_TRUE(test::waitUntil([&] { return state->session().decoder().muted(); }));
    EXPECT_TRUE(test::waitUntil([&] { return storedPreference(QStringLiteral("muted")).toBool(); }));

    press(Qt::Key_Down);
    ASSERT_TRUE(test::waitUntil([&] { return host.count("media_decoder setVolume") == 1; }));
    EXPECT_NEAR(state->session().decoder().volume(), 0.95, 1e-9);
    // Held: auto-repeated presses keep acting until the top and stay there.
    for (int i = 1; i <= 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&screen->view(), &repeat);
        ASSERT_TRUE(test::waitUntil([&] { return host.count("media_decoder setVolume") == 1 + i; }));
    }
    EXPECT_TRUE(test::waitUntil([&] { return state->session().decoder().volume() == 1.0; }));
    EXPECT_TRUE(test::waitUntil([&] { return storedPreference(QStringLiteral("volume")).toDouble() == 1.0; }));
    EXPECT_EQ(host.argumentsOf("media_decoder setVolume").back(), engine::Value(1.0));
}

TEST_F(ReceiverScreenKeys, KeysDoNothingWhileTheMenuIsOpen)
{
    state->setMenuOpen(true);
    press(Qt::Key_M);
    test::drainEvents();
    EXPECT_FALSE(state->session().decoder().muted());
    EXPECT_EQ(host.count("media_decoder setMuted"), 0);
}

TEST_F(ReceiverScreenKeys, AClickOnTheRecordingPillStopsARecordingWhosePhoneHasGone)
{
    connectPhone();
    controlsReceived(3);
    host.sendRecorderEvent({{"event", "recording"}});
    host.sendRecorderEvent({{"event", "progress"}, {"duration", 4.0}, {"bytes", 262144}});
    ASSERT_TRUE(test::waitUntil([&] { return state->session().recorder().bytes() == 262144; }));
    phone->close();
    ASSERT_TRUE(test::waitUntil([&] { return state->session().reconnecting(); }));
    RecordingPill &pill = screen->view().recordingPill();
    ASSERT_TRUE(test::waitUntil([&] { return screen->view().reconnectOverlay().isVisible() && pill.isVisible(); }));
    EXPECT_EQ(pill.label(), QStringLiteral("REC  00:04  0.3 MB"));
    EXPECT_EQ(host.count("media_recorder stopRecording"), 0);
    test::spinFor(std::chrono::milliseconds(150));
    test::saveScreen(test::grabWindow(*screen), QStringLiteral("screen_recording_phone_gone"));

    QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {}, pill.mapTo(screen.get(), pill.rect().center()));
    ASSERT_TRUE(test::waitUntil([&] { return host.count("media_recorder stopRecording") == 1; }));
    host.sendRecorderEvent({{"event", "finished"}, {"path", "/tmp/Palimo_gone.mp4"}});
    EXPECT_TRUE(test::waitUntil([&] { return !pill.isVisible(); }));
    EXPECT_EQ(host.count("media_recorder startRecording"), 0);
}

} // namespace
} // namespace palimo::app
