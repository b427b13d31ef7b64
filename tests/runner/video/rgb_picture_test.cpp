#include "runner/media/av_handles.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/rgb_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace palimo;

namespace {

struct PictureCase {
    int width;
    int height;
    AVPixelFormat format;
};

std::string caseName(const testing::TestParamInfo<PictureCase> &info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
           (info.param.format == AV_PIX_FMT_NV12 ? "_nv12" : "_i420");
}

// A flat mid-grey picture (Y 126, chroma neutral) in decoder-made buffers:
// BT.601 video range turns it into RGB (128, 128, 128).
std::shared_ptr<const runner::AvFramePixelBuffer> greyPicture(const PictureCase &picture)
{
    runner::AvFramePtr frame = runner::makeAvFrame();
    frame->width = picture.width;
    frame->height = picture.height;
    frame->format = picture.format;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const int chromaRows = (picture.height + 1) / 2;
    for (int y = 0; y < picture.height; ++y)
        std::memset(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0], 126, std::size_t(picture.width));
    const int planes = picture.format == AV_PIX_FMT_NV12 ? 1 : 2;
    const int chromaBytes = picture.format == AV_PIX_FMT_NV12 ? 2 * ((picture.width + 1) / 2) : (picture.width + 1) / 2;
    for (int p = 1; p <= planes; ++p)
        for (int y = 0; y < chromaRows; ++y)
            std::memset(frame->data[p] + std::ptrdiff_t(y) * frame->linesize[p], 128, std::size_t(chromaBytes));
    return runner::AvFramePixelBuffer::adopting(std::move(frame));
}

class RgbPictureTest : public testing::TestWithParam<PictureCase> {};

constexpr std::uint8_t kCanary = 0xA5;
constexpr std::size_t kCanaryBytes = 512;

} // namespace

// libswscale's SIMD writers emit whole blocks of pixels: at widths that are
// not a multiple of the block (540, 1080, 1082) they write past the end of a
// tightly packed last row. The layout the converter is given must absorb that:
// a guard placed right after it stays untouched.
TEST_P(RgbPictureTest, ConversionStaysInsideTheBufferItIsGiven)
{
    const PictureCase picture = GetParam();
    const auto source = greyPicture(picture);
    ASSERT_TRUE(source);
    const auto layout = runner::rgbLayout(picture.width, picture.height);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->stride % runner::kRgbRowAlignment, 0);
    EXPECT_GE(layout->stride, picture.width * 3);

    // Aligned as FFmpeg aligns its own buffers, so libswscale takes the same
    // SIMD paths it takes in the program.
    auto *memory = static_cast<std::uint8_t *>(av_malloc(layout->bytes + kCanaryBytes));
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0, layout->bytes);
    std::memset(memory + layout->bytes, kCanary, kCanaryBytes);
    ASSERT_TRUE(runner::convertToRgb(*source, memory, *layout));

    const std::uint8_t *guard = memory + layout->bytes;
    const auto touched = std::find_if(guard, guard + kCanaryBytes, [](std::uint8_t b) { return b != kCanary; });
    EXPECT_EQ(touched, guard + kCanaryBytes) << "the converter wrote into the guard at byte " << (touched - guard);
    // Every pixel of the first and last rows is the grey it should be.
    for (const int row : {0, picture.height - 1}) {
        const std::uint8_t *line = memory + std::ptrdiff_t(row) * layout->stride;
        for (int x = 0; x < picture.width * 3; ++x)
            ASSERT_NEAR(line[x], 128, 2) << "row " << row << " byte " << x;
    }
    av_free(memory);
}

TEST_P(RgbPictureTest, RenderedImageHasThePictureSizeAndColours)
{
    const PictureCase picture = GetParam();
    const auto source = greyPicture(picture);
    ASSERT_TRUE(source);
    const auto image = runner::renderRgb(*source);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(picture.width, picture.height));
    const QImage copy = image->copy(); // the image frees its memory; a copy outlives nothing
    for (const QPoint point : {QPoint(0, 0), QPoint(picture.width - 1, picture.height - 1)}) {
        const QRgb pixel = copy.pixel(point);
        EXPECT_NEAR(qRed(pixel), 128, 2);
        EXPECT_NEAR(qGreen(pixel), 128, 2);
        EXPECT_NEAR(qBlue(pixel), 128, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PortraitAndOddSizes, RgbPictureTest,
    testing::Values(PictureCase{540, 1200, AV_PIX_FMT_YUV420P}, PictureCase{1080, 2400, AV_PIX_FMT_YUV420P},
                    PictureCase{1082, 2342, AV_PIX_FMT_YUV420P}, PictureCase{720, 1600, AV_PIX_FMT_YUV420P},
                    PictureCase{1081, 2401, AV_PIX_FMT_YUV420P}, PictureCase{1080, 2400, AV_PIX_FMT_NV12}),
    caseName);

TEST(RgbLayoutTest, RefusesSizesItCannotHold)
{
    EXPECT_FALSE(runner::rgbLayout(0, 10));
    EXPECT_FALSE(runner::rgbLayout(10, -1));
    EXPECT_FALSE(runner::rgbLayout(1 << 30, 2));
    EXPECT_FALSE(runner::rgbLayout(40000, 40000));
}
