#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/receiver/recording_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/screen_widget_fixture.h"

#include <QElapsedTimer>

#include <algorithm>

namespace palimo::app {
namespace {

/// The real screen over the real state and the fake host, a phone connected
/// and a recording running; `rebuilds` counts the state's notifications, each
/// of which rebuilds the whole screen.
class RecordingProgress : public test::ScreenWidgetTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(showScreen(QSize(900, 640)));
        connectPhone();
        controlsReceived(2);
        host.sendRecorderEvent({{"event", "recording"}});
        ASSERT_TRUE(test::waitUntil([&] { return state->session().recorder().recording(); }));
        ASSERT_TRUE(test::waitUntil([&] { return pill().isVisible(); }));
        state->addListener([this] { ++rebuilds; });
    }

    RecordingPill &pill() const { return screen->view().recordingPill(); }

    int rebuilds = 0;
};

// One event per written frame, at 60 frames a second: the pill follows a few
// times a second and ends on the last values; the screen is never rebuilt.
TEST_F(RecordingProgress, SixtyEventsInASecondRefreshOnlyThePillAndItEndsOnTheLast)
{
    constexpr int kEvents = 60;
    QString seen = pill().label();
    int changes = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 1; i <= kEvents; ++i) {
        // Each event a tenth of a mebibyte more, so each refresh shows a new text.
        host.sendRecorderEvent({{"event", "progress"}, {"duration", 60.0 + i / 60.0}, {"bytes", i * 104858}});
        test::spinFor(std::chrono::milliseconds(16));
        if (pill().label() != seen) {
            seen = pill().label();
            ++changes;
        }
        ASSERT_EQ(state->session().recorder().bytes(), i * 104858);
    }
    const qint64 streamed = elapsed.elapsed();
    EXPECT_TRUE(test::waitUntil([&] { return pill().label() == QStringLiteral("REC  01:01  6.0 MB"); }))
        << pill().label().toStdString();
    EXPECT_EQ(rebuilds, 0);
    EXPECT_DOUBLE_EQ(state->session().recorder().durationSeconds(), 61.0);
    // A few refreshes a second, and at least one while the events still came.
    EXPECT_LE(changes, streamed / 200 + 2) << "over " << streamed << " ms";
    if (streamed >= 600) {
        EXPECT_GE(changes, 1);
    }
    // Wider text moves the pill: it stays centred.
    const QRect area = screen->view().rect();
    EXPECT_EQ(pill().width(), std::min(pill().sizeHint().width(), area.width() - 2 * 18));
    EXPECT_NEAR(pill().geometry().center().x(), area.center().x(), 1);
}

// Every other event of the recorder still rebuilds the screen once, and the
// pill shows the values of the progress before it.
TEST_F(RecordingProgress, TheOtherEventsStillRebuildTheScreen)
{
    host.sendRecorderEvent({{"event", "progress"}, {"duration", 65.0}, {"bytes", 12897485}});
    ASSERT_TRUE(test::waitUntil([&] { return state->session().recorder().bytes() == 12897485; }));
    test::drainEvents();
    struct Case {
        engine::ValueMap event;
        bool pillShown;
        QString label;
    };
    const std::vector<Case> cases = {
        {{{"event", "finished"}, {"path", "/tmp/a.mp4"}}, false, {}},
        {{{"event", "waitingForKeyframe"}}, true, QStringLiteral("RECORDING • WAITING FOR KEYFRAME")},
        {{{"event", "recording"}}, true, QStringLiteral("REC  01:05  12.3 MB")},
        {{{"event", "error"}, {"message", "disk full"}}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event.at("event").asString());
        rebuilds = 0;
        host.sendRecorderEvent(c.event);
        ASSERT_TRUE(test::waitUntil([&] { return rebuilds > 0; }));
        test::drainEvents();
        EXPECT_EQ(rebuilds, 1);
        EXPECT_EQ(pill().isVisible(), c.pillShown);
        if (c.pillShown) {
            EXPECT_EQ(pill().label(), c.label);
        }
    }
}

} // namespace
} // namespace palimo::app
