#include "runner/video/video_range_converter.h"
#include "tests/support/media_frames.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace palimo;

namespace {

struct RangeCase {
    std::uint8_t full;
    std::uint8_t videoLuma;
    std::uint8_t videoChroma;
};

// The ends and the middle of full range, and where they land in video range.
const RangeCase kValues[] = {{0, 16, 16}, {128, 126, 128}, {255, 235, 240}, {64, 71, 72}};

} // namespace

// A full-range picture, at an odd size whose rows are not a multiple of the
// alignment, comes out in video range with its own size, pts and matrix, in
// rows aligned as FFmpeg aligns its frames; the source is left as it was.
TEST(VideoRangeConverter, MapsEverySampleOfAFullRangePictureToVideoRange)
{
    runner::VideoRangeConverter converter;
    for (const RangeCase &value : kValues) {
        SCOPED_TRACE(int(value.full));
        runner::AvFramePtr source = test::makeI420Frame(33, 17, value.full);
        source->format = AV_PIX_FMT_YUVJ420P;
        source->pts = 4242;
        source->colorspace = AVCOL_SPC_BT709;
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = 0; y < 9; ++y)
                std::memset(source->data[plane] + y * source->linesize[plane], value.full, 17);
        ASSERT_TRUE(runner::VideoRangeConverter::accepts(*source));

        runner::AvFramePtr target = runner::makeAvFrame();
        ASSERT_EQ(converter.convert(*source, *target), 0);
        EXPECT_EQ(target->format, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(target->color_range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(target->colorspace, AVCOL_SPC_BT709);
        EXPECT_EQ(target->pts, 4242);
        EXPECT_EQ(target->width, 33);
        EXPECT_EQ(target->height, 17);
        for (int plane = 0; plane < 3; ++plane) {
            EXPECT_EQ(target->linesize[plane] % 64, 0);
            const int width = plane ? 17 : 33;
            const int height = plane ? 9 : 17;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(target->data[plane][y * target->linesize[plane] + x],
                              plane ? value.videoChroma : value.videoLuma)
                        << "plane " << plane << " at " << x << "," << y;
        }
        EXPECT_EQ(source->data[0][0], value.full);
    }
    // A video-range picture is not one it takes.
    runner::AvFramePtr video = test::makeI420Frame(16, 16, 100);
    video->color_range = AVCOL_RANGE_MPEG;
    EXPECT_FALSE(runner::VideoRangeConverter::accepts(*video));
}
