#include "runner/video/still_screen.h"

#include <gtest/gtest.h>

#include <limits>

using palimo::runner::StillScreen;
using namespace std::chrono_literals;

namespace {

const std::vector<std::uint8_t> kSample(100, 1);

// A group of `samples` decoded on frame threads from an IDR on.
void decodeGroup(StillScreen &still, std::size_t samples, bool phoneAnswers)
{
    for (std::size_t i = 0; i < samples; ++i)
        still.decoded(kSample, std::int64_t(i) * 16'667, i == 0, phoneAnswers);
}

} // namespace

TEST(StillScreen, APauseRebuildsAShortGroupAndAsksForAnIDRAfterALongOne)
{
    const StillScreen::Clock::time_point now{};
    const struct {
        const char *name;
        std::size_t samples;
        bool phoneAnswers;
        StillScreen::Action action;
    } cases[] = {
        {"a short group", StillScreen::kRebuildSamples, false, StillScreen::Action::Rebuild},
        {"a short group, the phone answers", StillScreen::kRebuildSamples, true, StillScreen::Action::Rebuild},
        {"a long group", 60, false, StillScreen::Action::AskForIDR},
        {"a long group, the phone answers (nothing kept)", 60, true, StillScreen::Action::AskForIDR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StillScreen still;
        decodeGroup(still, c.samples, c.phoneAnswers);
        EXPECT_EQ(still.paused(now), c.action);
        EXPECT_EQ(still.waiting(), c.action == StillScreen::Action::AskForIDR);
        EXPECT_EQ(still.group().size(), c.phoneAnswers && c.samples > StillScreen::kRebuildSamples ? 0u : c.samples);
    }
}

TEST(StillScreen, APhoneThatLeavesTheRequestUnansweredGetsTheWholeGroupRebuiltThenAndLater)
{
    StillScreen still;
    decodeGroup(still, 60, false);
    const StillScreen::Clock::time_point paused{};
    ASSERT_EQ(still.paused(paused), StillScreen::Action::AskForIDR);
    EXPECT_EQ(still.whileWaiting(kSample, 2'000'000, paused + 100ms), StillScreen::Action::AskForIDR);
    EXPECT_EQ(still.whileWaiting(kSample, 2'100'000, paused + StillScreen::kUnansweredAfter),
              StillScreen::Action::Rebuild);
    EXPECT_EQ(still.group().size(), 62u); // the group, and the units that waited
    EXPECT_FALSE(still.waiting());
    // The next pause rebuilds at once, however long the group.
    decodeGroup(still, 60, true);
    EXPECT_EQ(still.paused(paused + 5s), StillScreen::Action::Rebuild);

    // An IDR ends a wait; a new stream forgets the phone.
    still.restart();
    decodeGroup(still, 60, false);
    ASSERT_EQ(still.paused(paused), StillScreen::Action::AskForIDR);
    still.keyFrame();
    EXPECT_FALSE(still.waiting());
}

TEST(StillScreen, PausesAreTwoAndAHalfFrameIntervalsAndFollowingOnesMeanSparseUpdates)
{
    const struct {
        const char *name;
        std::vector<std::int64_t> times;
        std::chrono::microseconds pause;
    } cases[] = {
        {"no times yet: 60 fps", {}, 41'667us},
        {"60 fps with one gap", {0, 16'667, 33'333, 50'000, 400'000, 416'667, 433'333}, 41'667us},
        {"15 fps", {0, 66'667, 133'333, 200'000}, 166'667us},
        {"a few updates a second: at most a quarter second", {0, 200'000, 400'000}, 250ms},
        {"a counter, not a clock: 20 ms at least", {0, 1, 2, 3}, 20ms},
        {"times that would overflow count nothing",
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0},
         41'667us},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StillScreen still;
        for (const std::int64_t pts : c.times)
            still.timed(pts);
        EXPECT_EQ(still.pauseAfter(), c.pause);
    }

    StillScreen still;
    const StillScreen::Clock::time_point start{};
    decodeGroup(still, 60, true);
    still.paused(start);
    EXPECT_FALSE(still.sparse());
    still.paused(start + 400ms);
    EXPECT_TRUE(still.sparse());
    still.paused(start + 3s);
    EXPECT_FALSE(still.sparse());
}
