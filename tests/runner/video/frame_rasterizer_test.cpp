#include "engine/dispatch_queue.h"
#include "runner/media/av_handles.h"
#include "runner/video/frame_rasterizer.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>
#include <string>

using namespace palimo;

namespace {

std::shared_ptr<const runner::AvFramePixelBuffer> adopt(runner::AvFramePtr frame)
{
    // libavcodec names a full-range 4:2:0 picture by its deprecated "J"
    // format; the same planes are planar 4:2:0 with the range set.
    if (frame->format == AV_PIX_FMT_YUVJ420P) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->color_range = AVCOL_RANGE_JPEG;
    }
    return runner::AvFramePixelBuffer::adopting(std::move(frame));
}

// The first picture of an Annex B clip, decoded by libavcodec.
std::shared_ptr<const runner::AvFramePixelBuffer> firstPicture(const QString &clip)
{
    const test::ByteVector stream = test::readFile(clip);
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    runner::AvCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    runner::AvPacketPtr packet = runner::makeAvPacket();
    runner::AvFramePtr frame = runner::makeAvFrame();
    for (const auto &unit : test::splitAccessUnits(stream)) {
        if (av_new_packet(packet.get(), int(unit.size())) < 0)
            return nullptr;
        std::memcpy(packet->data, unit.data(), unit.size());
        avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        if (avcodec_receive_frame(context.get(), frame.get()) == 0)
            return adopt(std::move(frame));
    }
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) == 0)
        return adopt(std::move(frame));
    return nullptr;
}

// The picture's pixels as packed RGB24 rows, for comparing with ffmpeg's output.
test::ByteVector packedRgb(const engine::PixelBuffer &picture)
{
    test::ByteVector rgb;
    rgb.reserve(std::size_t(picture.width()) * picture.height() * 3);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t *row = picture.plane(0) + std::ptrdiff_t(y) * picture.stride(0);
        for (int x = 0; x < picture.width(); ++x)
            rgb.insert(rgb.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x]});
    }
    return rgb;
}

// The rasterizer on a queue of its own, as the decoder's presentation queue runs it.
struct RasterizerOnQueue {
    engine::TextureRegistry registry;
    std::shared_ptr<runner::H264FrameTexture> texture = std::make_shared<runner::H264FrameTexture>();
    std::int64_t id = registry.registerTexture(texture);
    std::shared_ptr<engine::DispatchQueue> queue = engine::DispatchQueue::create("palimo.h264.present");
    std::shared_ptr<runner::FrameRasterizer> rasterizer =
        std::make_shared<runner::FrameRasterizer>(texture, registry, id, queue);

    RasterizerOnQueue() { rasterizer->attach(); }

    std::shared_ptr<const engine::PixelBuffer> rasterize(const std::shared_ptr<const runner::AvFramePixelBuffer> &frame)
    {
        std::shared_ptr<const engine::PixelBuffer> picture;
        queue->sync([&] { picture = rasterizer->rasterize(frame); });
        return picture;
    }
};

struct ColorCase {
    const char *name;
    const char *matrix; // ffmpeg's name of the signalled matrix
    const char *range;  // "tv" or "pc"
};

const ColorCase kColors[] = {
    {"bt601_video", "bt470bg", "tv"},
    {"bt601_full", "bt470bg", "pc"},
    {"bt709_video", "bt709", "tv"},
    {"bt709_full", "bt709", "pc"},
};

struct SizeCase {
    const char *name;
    int width;
    int height;
};

// The clip's own size, and the sizes a window draws it at: smaller, and an
// odd width that is not a multiple of libswscale's SIMD block.
const SizeCase kSizes[] = {{"own_size", 540, 360}, {"smaller", 270, 180}, {"odd_width", 361, 240}};

class FrameRasterizerColors : public testing::TestWithParam<ColorCase> {};

} // namespace

// The picture a raster view draws matches ffmpeg's own conversion of the same
// decoded frame, in the matrix and range the stream signals, at the view's size.
// Colour bars, whose black, white and saturated colours tell the ranges and
// the matrices apart (testsrc2's softer colours stay above 35 dB with the
// wrong range).
TEST_P(FrameRasterizerColors, MatchesFfmpegInTheSignalledMatrixAndRange)
{
    const ColorCase &color = GetParam();
    test::MediaFixtures fixtures;
    const QString clip = fixtures.path(QStringLiteral("%1.h264").arg(color.name));
    test::runFfmpeg(
        {"-f", "lavfi", "-i", "smptebars=size=540x360:rate=30", "-frames:v", "1", "-vf",
         QStringLiteral("scale=out_color_matrix=%1:out_range=%2,format=yuv420p").arg(color.matrix, color.range),
         "-colorspace", color.matrix, "-color_range", color.range, "-c:v", "libx264", "-bsf:v", "h264_mp4toannexb",
         "-f", "h264", clip});
    const auto frame = firstPicture(clip);
    ASSERT_NE(frame, nullptr);
    const bool bt709 = std::string(color.matrix) == "bt709";
    ASSERT_EQ(frame->colorMatrix(), bt709 ? engine::ColorMatrix::Bt709 : engine::ColorMatrix::Bt601);
    ASSERT_EQ(frame->colorRange(),
              std::string(color.range) == "pc" ? engine::ColorRange::Full : engine::ColorRange::Video);

    RasterizerOnQueue raster;
    for (const SizeCase &size : kSizes) {
        raster.texture->setDrawSize(QSize(size.width, size.height));
        const auto picture = raster.rasterize(frame);
        ASSERT_NE(picture, nullptr) << size.name;
        EXPECT_EQ(picture->format(), engine::PixelFormat::Bgra);
        EXPECT_EQ(picture->width(), size.width);
        EXPECT_EQ(picture->height(), size.height);
        EXPECT_EQ(picture->stride(0) % 64, 0);
        EXPECT_EQ(&picture->sourcePicture(), frame.get());

        const QString reference = fixtures.path(QStringLiteral("%1_%2.rgb").arg(color.name, size.name));
        test::runFfmpeg({"-i", clip, "-frames:v", "1", "-vf",
                         QStringLiteral("scale=%1:%2:flags=bilinear:in_color_matrix=%3:in_range=%4")
                             .arg(size.width)
                             .arg(size.height)
                             .arg(bt709 ? "bt709" : "bt601", color.range),
                         "-pix_fmt", "rgb24", "-f", "rawvideo", reference});
        const double db = test::psnr(packedRgb(*picture), test::readFile(reference));
        EXPECT_GE(db, 35.0) << color.name << " at " << size.name;
        RecordProperty(std::string("psnr_") + size.name, std::to_string(db));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameRasterizerColors, testing::ValuesIn(kColors),
                         [](const auto &info) { return std::string(info.param.name); });

// A view that changes its size gets the frame on screen converted again,
// without a new frame from the decoder, and is told so; a size of another
// shape than the frame (set before a rotation) converts nothing.
TEST(FrameRasterizer, ANewDrawSizeConvertsTheLatestFrameAgain)
{
    test::MediaFixtures fixtures;
    const auto frame = firstPicture(fixtures.h264Clip(320, 240, 1));
    ASSERT_NE(frame, nullptr);
    RasterizerOnQueue raster;
    EXPECT_EQ(raster.rasterize(frame), nullptr); // no raster view: the frame goes as decoded

    raster.texture->setDrawSize(QSize(160, 120));
    raster.texture->present(frame, raster.rasterize(frame));
    ASSERT_EQ(raster.texture->copyPixelBuffer()->width(), 160);
    EXPECT_EQ(raster.texture->latestFrame(), frame);

    QSignalSpy notices(&raster.registry, &engine::TextureRegistry::frameAvailable);
    raster.registry.setDrawSize(raster.id, QSize(240, 180));
    ASSERT_TRUE(test::waitUntil([&] { return !notices.isEmpty(); }));
    const auto redrawn = raster.texture->copyPixelBuffer();
    EXPECT_EQ(redrawn->width(), 240);
    EXPECT_EQ(redrawn->height(), 180);
    EXPECT_EQ(&redrawn->sourcePicture(), frame.get());

    // The shape of the picture before a rotation: the frame goes as decoded.
    raster.texture->setDrawSize(QSize(120, 240));
    EXPECT_EQ(raster.rasterize(frame), nullptr);
    // After a reset nothing is converted again.
    raster.texture->clear();
    raster.texture->setDrawSize(QSize(80, 60));
    // The redraw the size asked for is due before work queued now for the
    // same delay, and the queue runs its work in the order it became due.
    std::promise<void> redrawRan;
    raster.queue->asyncAfter(engine::DispatchQueue::Clock::now() + runner::FrameRasterizer::kRedrawSettle,
                             [&] { redrawRan.set_value(); });
    redrawRan.get_future().wait();
    EXPECT_EQ(raster.texture->copyPixelBuffer(), nullptr);
}

// While frames come, a new size waits for the next one (converted at that
// size) rather than converting the one on screen again: a window animating
// to a new shape sets a size every few milliseconds.
TEST(FrameRasterizer, ANewDrawSizeWhileFramesComeConvertsNothingAgain)
{
    test::MediaFixtures fixtures;
    const auto first = firstPicture(fixtures.h264Clip(320, 240, 1));
    const auto next = firstPicture(fixtures.h264Clip(320, 240, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(next, nullptr);
    RasterizerOnQueue raster;
    raster.texture->setDrawSize(QSize(160, 120));
    raster.texture->present(first, raster.rasterize(first));

    QSignalSpy notices(&raster.registry, &engine::TextureRegistry::frameAvailable);
    // The presentation queue is held while the next frame comes, so the
    // redraw cannot run before it however slow the conversion is.
    std::promise<void> hold;
    raster.queue->async([held = hold.get_future().share()] { held.wait(); });
    raster.registry.setDrawSize(raster.id, QSize(240, 180));
    raster.texture->present(next, raster.rasterizer->rasterize(next));
    hold.set_value();
    test::spinFor(3 * runner::FrameRasterizer::kRedrawSettle);
    raster.queue->sync([] {});
    test::drainEvents();
    EXPECT_TRUE(notices.isEmpty());
    const auto shown = raster.texture->copyPixelBuffer();
    EXPECT_EQ(shown->width(), 240);
    EXPECT_EQ(&shown->sourcePicture(), next.get());
}
