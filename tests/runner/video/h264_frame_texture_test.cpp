#include "runner/media/playback_volume_state.h"
#include "runner/video/h264_frame_texture.h"
#include "tests/support/media_frames.h"

#include <gtest/gtest.h>

using namespace palimo::runner;

TEST(H264FrameTexture, HandsOutTheLatestFrameByReferenceUntilCleared)
{
    H264FrameTexture texture;
    EXPECT_EQ(texture.copyPixelBuffer(), nullptr);

    auto frame = palimo::test::makeI420Frame(64, 48, 0x40);
    const std::uint8_t *lumaBytes = frame->data[0];
    auto buffer = AvFramePixelBuffer::referencing(*frame);
    ASSERT_NE(buffer, nullptr);
    texture.present(buffer);

    auto first = texture.copyPixelBuffer();
    auto second = texture.copyPixelBuffer();
    EXPECT_EQ(first, second); // the same buffer between two presentations
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 64);
    EXPECT_EQ(first->height(), 48);
    EXPECT_EQ(first->format(), palimo::engine::PixelFormat::I420);
    EXPECT_EQ(first->planeCount(), 3);
    EXPECT_EQ(first->plane(0), lumaBytes); // the decoder's own bytes, not a copy
    EXPECT_EQ(first->plane(0)[0], 0x40);

    auto next = AvFramePixelBuffer::referencing(*palimo::test::makeI420Frame(32, 16, 0x80));
    texture.present(next);
    EXPECT_EQ(texture.copyPixelBuffer(), next);
    EXPECT_EQ(first->plane(0)[0], 0x40); // a reader's reference stays valid

    texture.clear();
    EXPECT_EQ(texture.copyPixelBuffer(), nullptr);
    EXPECT_EQ(texture.latestFrame(), nullptr);
}

TEST(AvFramePixelBuffer, AcceptsOnlyFourTwoZeroLayouts)
{
    auto rgb = palimo::test::makeI420Frame(16, 16, 0);
    rgb->format = AV_PIX_FMT_RGB24;
    EXPECT_EQ(AvFramePixelBuffer::referencing(*rgb), nullptr);
    auto nv12 = palimo::test::makeNv12Frame(16, 8);
    auto buffer = AvFramePixelBuffer::referencing(*nv12);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->format(), palimo::engine::PixelFormat::Nv12);
    EXPECT_EQ(buffer->planeCount(), 2);
    EXPECT_EQ(buffer->plane(2), nullptr);
    // libavcodec's name for full-range 4:2:0: the same planes, read as I420 in full range.
    auto full = palimo::test::makeI420Frame(16, 16, 0);
    full->format = AV_PIX_FMT_YUVJ420P;
    full->color_range = AVCOL_RANGE_UNSPECIFIED;
    buffer = AvFramePixelBuffer::referencing(*full);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->format(), palimo::engine::PixelFormat::I420);
    EXPECT_EQ(buffer->colorRange(), palimo::engine::ColorRange::Full);
    EXPECT_EQ(buffer->plane(0), full->data[0]);
}

TEST(AvFramePixelBuffer, CarriesThePtsOfItsAccessUnit)
{
    auto stamped = palimo::test::makeI420Frame(16, 16, 0);
    stamped->pts = 1'234'567;
    EXPECT_EQ(AvFramePixelBuffer::referencing(*stamped)->presentationTimeUs(), 1'234'567);
    auto unstamped = palimo::test::makeI420Frame(16, 16, 0);
    unstamped->pts = AV_NOPTS_VALUE;
    EXPECT_EQ(AvFramePixelBuffer::referencing(*unstamped)->presentationTimeUs(), std::nullopt);
}

TEST(PlaybackVolumeState, StartsAtFullVolumeUnmuted)
{
    PlaybackVolumeState state;
    EXPECT_EQ(state.volume, 1.0f);
    EXPECT_FALSE(state.muted);
    state.volume = 0.4f;
    state.muted = true;
    EXPECT_EQ(state.nodeVolume(), 0.0f);
    state.muted = false;
    EXPECT_EQ(state.nodeVolume(), 0.4f);
}
