#include "runner/video/still_screen.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using palimo::runner::StillScreen;
using namespace std::chrono_literals;

TEST(StillScreen, APauseIsTwoAndAHalfFrameIntervalsOfTheStreamsOwnTimes)
{
    const struct {
        const char *name;
        std::vector<std::int64_t> times;
        std::chrono::microseconds pause;
    } cases[] = {
        {"no times yet: 60 fps", {}, 41'667us},
        {"60 fps with a pause and a late unit",
         {0, 16'667, 33'333, 50'000, 400'000, 416'667, 433'333, 470'000, 483'333},
         41'665us},
        {"15 fps", {0, 66'667, 133'333, 200'000}, 100ms},
        {"a few updates a second: at most 100 ms", {0, 200'000, 400'000}, 100ms},
        {"30 fps", {0, 33'333, 66'667, 100'000, 133'333}, 83'332us},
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
        still.restart();
        EXPECT_EQ(still.pauseAfter(), 41'667us);
    }
}
