#include "runner/media/media_playback_clock.h"

#include <gtest/gtest.h>

using palimo::runner::MediaPlaybackClock;

namespace {

// A clock whose "now" the test moves by hand.
struct ManualClock {
    double now = 1000.0;
    MediaPlaybackClock clock{0.1, [this] { return now; }};
};

} // namespace

TEST(MediaPlaybackClock, FirstFrameSetsTheBaseDueAfterTheBufferDelay)
{
    ManualClock c;
    EXPECT_NEAR(c.clock.delay(5'000'000), 0.1, 1e-9);
    c.now += 0.010;
    EXPECT_NEAR(c.clock.delay(5'033'333), 0.1 + 0.033333 - 0.010, 1e-9);
    // Before the base: a negative offset, returned as such at the base's time.
    c.now = 1000.1;
    EXPECT_NEAR(c.clock.delay(4'950'000), -0.05, 1e-9);
}

TEST(MediaPlaybackClock, AudioAnchorsOnceAndReplacesAVideoBase)
{
    ManualClock c;
    c.clock.delay(1'000'000); // video base
    c.now = 2000.0;
    c.clock.anchorAudio(9'000'000);
    const double anchorDue = 2000.0 + 0.1;
    c.now = 2000.5;
    EXPECT_NEAR(c.clock.delay(9'200'000), anchorDue + 0.2 - c.now, 1e-9);
    c.now = 3000.0;
    c.clock.anchorAudio(50'000'000); // ignored until a reset
    EXPECT_NEAR(c.clock.delay(9'200'000), anchorDue + 0.2 - c.now, 1e-9);
}

TEST(MediaPlaybackClock, AudioAnchorWithoutBaseIsKeptByVideo)
{
    ManualClock c;
    c.clock.anchorAudio(100);
    c.now += 1.0;
    EXPECT_NEAR(c.clock.delay(100), 0.1 - 1.0, 1e-9);
}

TEST(MediaPlaybackClock, ResetLetsVideoAndAudioSetANewBase)
{
    ManualClock c;
    c.clock.anchorAudio(0);
    c.clock.reset();
    c.now = 50.0;
    EXPECT_NEAR(c.clock.delay(777), 0.1, 1e-9);
    c.clock.reset();
    c.clock.anchorAudio(10'000'000);
    c.clock.reset();
    c.now = 60.0;
    c.clock.anchorAudio(20'000'000);
    EXPECT_NEAR(c.clock.delay(20'000'000), 0.1, 1e-9);
}

TEST(MediaPlaybackClock, ExtremeTimesSaturateInsteadOfOverflowing)
{
    ManualClock c;
    c.clock.delay(std::numeric_limits<std::int64_t>::min());
    const double late = c.clock.delay(std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(late, 1e12);
}

TEST(MediaPlaybackClock, RealUptimeClockGivesAboutTheBufferDelay)
{
    MediaPlaybackClock clock(0.1);
    const double first = clock.delay(0);
    EXPECT_LE(first, 0.1);
    EXPECT_GT(first, 0.09);
}
