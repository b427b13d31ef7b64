#include "runner/system/video_ratio_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using palimo::runner::videoRatioFrame;

namespace {
struct ResizeCase {
    const char *name;
    QRect frame;
    double width;
    double height;
    QRect expected;
};
} // namespace

TEST(VideoRatioFrame, KeepsTheAreaAtTheVideoRatioCentredOnTheVisibleFrameAndInsideIt)
{
    const QRect visible(0, 0, 1440, 875);
    const ResizeCase cases[] = {
        {"portrait video too tall for the screen", QRect(0, 0, 1280, 800), 1080, 1920, QRect(474, 0, 492, 875)},
        {"landscape video", QRect(0, 0, 1280, 800), 1920, 1080, QRect(46, 58, 1349, 759)},
        {"wide video too wide for the screen", QRect(0, 0, 1280, 800), 3840, 1080, QRect(0, 235, 1440, 405)},
        {"portrait video that fits", QRect(0, 0, 600, 400), 1080, 1920, QRect(537, 111, 367, 653)},
        {"minimum height applies", QRect(0, 0, 300, 200), 1920, 1080, QRect(557, 318, 327, 240)},
        {"same ratio keeps the size but centres", QRect(900, 500, 1280, 800), 1280, 800, QRect(80, 38, 1280, 800)},
    };
    for (const auto &c : cases) {
        auto frame = videoRatioFrame(c.frame, c.width, c.height, visible);
        ASSERT_TRUE(frame.has_value()) << c.name;
        EXPECT_EQ(*frame, c.expected) << c.name;
    }
}

TEST(VideoRatioFrame, RefusesSizesThatAreNotPositive)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double sizes[][2] = {{0, 1080}, {1920, -1}, {nan, 1080}, {1920, nan}, {0, 0}};
    for (const auto &size : sizes)
        EXPECT_FALSE(videoRatioFrame(QRect(0, 0, 800, 600), size[0], size[1], QRect(0, 0, 1440, 875)));
}
