#include "runner/video/decode_path_chooser.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using palimo::runner::DecodePathChooser;

namespace {

// Pictures of `costMs` each, `intervalUs` apart, from `*ptsUs` on.
void record(DecodePathChooser &chooser, int path, std::int64_t &ptsUs, double costMs, int pictures,
            std::int64_t intervalUs = 16'667)
{
    for (int i = 0; i < pictures; ++i, ptsUs += intervalUs)
        chooser.record(path, ptsUs, static_cast<std::int64_t>(costMs * 1e6));
}

DecodePathChooser::Settings withCores(int cores)
{
    DecodePathChooser::Settings settings;
    settings.maxThreads = cores;
    return settings;
}

// A stream of pictures of `costMs` that moves to two frame threads, and
// the session that starts there.
void moveToTwoFrameThreads(DecodePathChooser &chooser, std::int64_t &ptsUs, double costMs)
{
    chooser.begin(0);
    record(chooser, 0, ptsUs, costMs, 30);
    ASSERT_EQ(chooser.choose(0)->frameThreads, 2);
    chooser.begin(2);
}

struct FirstChoiceCase {
    const char *name;
    double costMs;
    std::int64_t intervalUs;
    int pictures;
    int cores;
    std::optional<int> frameThreads; // nullopt: stays on the low-delay path
};

} // namespace

TEST(DecodePathChooser, ALowDelayStreamMovesToFrameThreadsOnlyWhenOneThreadFallsBehind)
{
    const FirstChoiceCase cases[] = {
        {"one thread keeps up at 60 fps", 10.0, 16'667, 30, 8, std::nullopt},
        {"just keeping up", 16.5, 16'667, 30, 8, std::nullopt},
        {"behind at 60 fps: two threads", 18.0, 16'667, 30, 8, 2},
        {"behind at 30 fps: half as much again", 40.0, 33'333, 30, 8, 2},
        {"4K at 30 fps: two held pictures would leave the delay budget", 61.0, 33'333, 30, 8, 2},
        {"the delay budget holds three threads at 60 fps", 100.0, 16'667, 30, 8, 3},
        {"the cores the process may use are the limit", 100.0, 16'667, 30, 2, 2},
        {"one core: nothing to move to", 40.0, 16'667, 30, 1, std::nullopt},
        {"too few pictures measured", 40.0, 16'667, 5, 8, std::nullopt},
        {"times that are counters, not a clock", 40.0, 1, 30, 8, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DecodePathChooser chooser(withCores(c.cores));
        chooser.begin(0);
        std::int64_t pts = 0;
        record(chooser, 0, pts, c.costMs, c.pictures, c.intervalUs);
        const auto choice = chooser.choose(0);
        ASSERT_EQ(choice.has_value(), c.frameThreads.has_value());
        if (choice) {
            EXPECT_EQ(choice->frameThreads, *c.frameThreads);
        }
    }
}

TEST(DecodePathChooser, FrameThreadsGoBackAfterTheirStayOnceOneThreadWouldKeepUpAndStayLongerAfterAReturnThatFailed)
{
    DecodePathChooser chooser(withCores(8));
    std::int64_t pts = 0;
    chooser.begin(0);
    record(chooser, 0, pts, 18.0, 30);
    ASSERT_EQ(chooser.choose(0)->frameThreads, 2);
    EXPECT_EQ(chooser.choose(0)->text(),
              "frame threads (2), 1 frame of delay (a picture takes one thread 18.0 ms of a 16.7 ms frame interval)");

    chooser.begin(2);
    record(chooser, 0, pts, 18.0, 5); // the drained low-delay session's last pictures do not count
    record(chooser, 2, pts, 5.0, 60); // 1 s on frame threads, light: stays (2 s at least)
    EXPECT_FALSE(chooser.choose(2));
    record(chooser, 2, pts, 5.0, 60);
    const auto back = chooser.choose(2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frameThreads, 0);
    EXPECT_EQ(back->text(), "low delay, one picture out per picture in (a picture takes one thread 5.0 ms of a 16.7 ms "
                            "frame interval)");

    // Heavy again within seconds: the next stay is twice as long.
    moveToTwoFrameThreads(chooser, pts, 18.0);
    record(chooser, 2, pts, 5.0, 180); // 3 s
    EXPECT_FALSE(chooser.choose(2));
    record(chooser, 2, pts, 5.0, 60);
    EXPECT_EQ(chooser.choose(2)->frameThreads, 0);
}

TEST(DecodePathChooser, FrameThreadsThatStillFallBehindGetMoreAndARestartForgetsTheStream)
{
    DecodePathChooser chooser(withCores(8));
    std::int64_t pts = 0;
    moveToTwoFrameThreads(chooser, pts, 20.0);
    // 1.8 intervals a picture: three threads, once a whole window is
    // measured past the pictures that filled the new threads.
    record(chooser, 2, pts, 30.0, 31);
    EXPECT_FALSE(chooser.choose(2));
    record(chooser, 2, pts, 30.0, 1);
    EXPECT_EQ(chooser.choose(2)->frameThreads, 3);

    chooser.restart();
    record(chooser, 2, pts, 30.0, 30); // of the old stream's path
    EXPECT_FALSE(chooser.choose(0));
}

TEST(DecodePathChooser, UnitsTheGateRefusedAreEvidenceOfABehindDecoder)
{
    // Pictures that measured fast enough, but the backlog overflowed (a
    // decoder slowed by other work): the stream moves, after a few pictures.
    DecodePathChooser chooser(withCores(8));
    std::int64_t pts = 0;
    chooser.begin(0);
    record(chooser, 0, pts, 12.0, 3);
    EXPECT_FALSE(chooser.choose(0));
    chooser.noteRefused();
    const auto moved = chooser.choose(0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->frameThreads, 2);

    // Behind on two threads as well: one more, within the delay budget, and
    // no return to low delay while units are refused.
    chooser.begin(2);
    record(chooser, 2, pts, 5.0, 200);
    chooser.noteRefused();
    EXPECT_EQ(chooser.choose(2)->frameThreads, 3);
    chooser.begin(3);
    record(chooser, 3, pts, 5.0, 30);
    chooser.noteRefused();
    EXPECT_FALSE(chooser.choose(3)); // four would hold more than the budget
}

TEST(DecodePathChooser, PhoneTimesThatJumpOrWouldOverflowChooseNothing)
{
    DecodePathChooser chooser(withCores(8));
    chooser.begin(0);
    const std::int64_t times[] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0,
                                  std::numeric_limits<std::int64_t>::min() + 1};
    for (int round = 0; round < 10; ++round) {
        for (const std::int64_t pts : times)
            chooser.record(0, pts, 40'000'000);
    }
    EXPECT_FALSE(chooser.choose(0));
}
