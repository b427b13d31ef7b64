#include "app/ui/video/video_placement.h"

#include <gtest/gtest.h>

namespace palimo::app {
namespace {

using namespace video_rules;

TEST(VideoDisplayModeRules, NamesAndPlacement)
{
    EXPECT_EQ(displayMode(QStringLiteral("fill")), VideoDisplayMode::Fill);
    EXPECT_EQ(displayMode(QStringLiteral("actual")), VideoDisplayMode::Actual);
    EXPECT_EQ(displayMode(QStringLiteral("fit")), VideoDisplayMode::Fit);
    EXPECT_EQ(displayMode(QStringLiteral("stretch")), VideoDisplayMode::Fit);

    const QSizeF area(800, 600);
    const QSizeF portrait(1080, 2400);
    EXPECT_EQ(videoRect(VideoDisplayMode::Fit, area, portrait), QRectF(265, 0, 270, 600));
    EXPECT_EQ(videoRect(VideoDisplayMode::Fill, area, portrait),
              QRectF(0, 300 - 800 * 2400 / 1080.0 / 2, 800, 800 * 2400 / 1080.0));
    EXPECT_EQ(videoRect(VideoDisplayMode::Actual, area, portrait), QRectF(-140, -900, 1080, 2400));
    EXPECT_EQ(videoRect(VideoDisplayMode::Actual, area, portrait, QPointF(10, 20)), QRectF(-130, -880, 1080, 2400));
    EXPECT_EQ(videoRect(VideoDisplayMode::Fit, area, QSizeF(1600, 600)), QRectF(0, 150, 800, 300));
}

} // namespace
} // namespace palimo::app
