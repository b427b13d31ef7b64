#include "runner/decoder/media_decoder_plugin.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/h264_nal_parser.h"
#include "runner/video/h264_video_toolbox_decoder.h"
#include "tests/runner/decoder/media_decoder_channel_test.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_decoder_app.h"
#include "tests/support/media_fixtures.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace palimo;
using palimo::test::ByteVector;
using palimo::test::waitUntil;

namespace {

using MediaDecoderStreamTest = test::MediaDecoderChannelTest;

ByteVector rgbOf(const QImage &png)
{
    const QImage rgb = png.convertToFormat(QImage::Format_RGB888);
    ByteVector out;
    for (int y = 0; y < rgb.height(); ++y)
        out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + rgb.width() * 3);
    return out;
}

} // namespace

TEST_F(MediaDecoderStreamTest, StreamDecodesToTheTextureAndAScreenshotMatchesFfmpeg)
{
    const auto clip = fixtures->h264Clip(1280, 720, 30);
    const auto units = test::splitAccessUnits(test::readFile(clip));
    ASSERT_EQ(units.size(), 30u);
    const std::int64_t textureId = create();

    constexpr int kShotFrame = 17;
    feed(units, 0, 0, kShotFrame + 1);
    ASSERT_TRUE(app.waitForEvent("ready"));
    // The notice of a frame is posted just after the texture holds it: wait
    // for the consumer to have read that one too.
    ASSERT_TRUE(waitUntil([&] {
        return latestPts(textureId) == kShotFrame * 33'333 &&
               consumed == engine.textures().source(textureId)->copyPixelBuffer();
    }));
    test::drainEvents();

    EXPECT_EQ(app.eventNames(), (std::vector<std::string>{"waitingForKeyframe", "ready"}));
    const auto ready = app.last("ready");
    EXPECT_EQ(ready.at("textureId").asInt(), textureId);
    EXPECT_EQ(ready.at("width").asInt(), 1280);
    EXPECT_EQ(ready.at("height").asInt(), 720);

    // The consumer read the frames through the registry's notice.
    EXPECT_GT(notices, 0);
    ASSERT_NE(consumed, nullptr);
    EXPECT_EQ(consumed, engine.textures().source(textureId)->copyPixelBuffer());
    // Bit for bit what ffmpeg decodes: the Y plane of its yuv420p output.
    auto planes = fixtures->referenceFrame(clip, kShotFrame, 1280, 720, "yuv420p");
    planes.resize(1280 * 720);
    EXPECT_TRUE(test::lumaOf(*consumed) == planes);

    const QString path = fixtures->path("shot.png");
    const auto shot = app.call("captureScreenshot", path.toStdString());
    ASSERT_TRUE(shot.isSuccess()) << shot.debugString();
    EXPECT_EQ(shot.value.asString(), path.toStdString());
    const QImage png(path);
    ASSERT_EQ(png.size(), QSize(1280, 720));
    const double psnr = test::psnr(rgbOf(png), fixtures->referenceFrame(clip, kShotFrame, 1280, 720));
    EXPECT_GE(psnr, 35.0);
    RecordProperty("screenshot_psnr_db", std::to_string(psnr));

    // An existing file is replaced; a missing folder is the system's error.
    ASSERT_TRUE(app.call("play").isSuccess()); // a new base on the clock for the next frame
    feed(units, kShotFrame * 33'333 + 33'333, kShotFrame + 1, kShotFrame + 2);
    ASSERT_TRUE(waitUntil([&] { return latestPts(textureId) == (kShotFrame + 1) * 33'333; }));
    ASSERT_TRUE(app.call("captureScreenshot", path.toStdString()).isSuccess());
    EXPECT_GE(test::psnr(rgbOf(QImage(path)), fixtures->referenceFrame(clip, kShotFrame + 1, 1280, 720)), 35.0);
    EXPECT_TRUE(QDir(fixtures->path("")).entryList({"shot.png*"}, QDir::Files | QDir::Hidden).size() == 1);

    const auto missing = app.call("captureScreenshot", fixtures->path("no/such/folder/shot.png").toStdString());
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.errorCode, "SCREENSHOT");
    EXPECT_FALSE(missing.errorMessage.empty());
    EXPECT_NE(missing.errorMessage, "Unable to create PNG");
    EXPECT_FALSE(app.count("error"));
}

TEST_F(MediaDecoderStreamTest, ChangedSpsWaitsForTheNextKeyframeAndReportsTheNewSize)
{
    const auto small = test::splitAccessUnits(test::readFile(fixtures->h264Clip(320, 240, 10, 30, 300)));
    const auto large = test::splitAccessUnits(test::readFile(fixtures->h264Clip(1920, 1080, 10, 30, 5)));
    const std::int64_t textureId = create();

    feed(small, 0);
    ASSERT_TRUE(app.waitForEvent("ready"));
    ASSERT_TRUE(waitUntil([&] { return latestPts(textureId) == 9 * 33'333; }));

    // The 1080p stream: its parameter sets first, then P pictures that
    // cannot be decoded without its IDR, then the IDR of its second GOP.
    std::vector<ByteVector> parameterSets, pictures;
    for (const auto &unit : runner::H264NalParser::splitAnnexB(large[0]))
        if (runner::H264NalParser::unitType(unit) == 7 || runner::H264NalParser::unitType(unit) == 8)
            parameterSets.push_back(unit);
    ASSERT_TRUE(test::hasNalType(large[5], 5));
    const std::vector<ByteVector> changed = {
        test::annexB(parameterSets), large[1], large[2], large[3], large[5], large[6]};
    feed(changed, 1'000'000);
    ASSERT_TRUE(app.waitForEvent("ready", 2));
    ASSERT_TRUE(waitUntil([&] {
        return latestPts(textureId) == 1'000'000 + 5 * 33'333 &&
               consumed == engine.textures().source(textureId)->copyPixelBuffer();
    }));
    test::drainEvents();

    // The P pictures that came without their IDR asked the phone for one.
    EXPECT_EQ(app.eventNames(), (std::vector<std::string>{"waitingForKeyframe", "ready", "waitingForKeyframe",
                                                          "keyframeNeeded", "ready"}));
    const auto ready = app.last("ready");
    EXPECT_EQ(ready.at("width").asInt(), 1920);
    EXPECT_EQ(ready.at("height").asInt(), 1080);
    EXPECT_EQ(consumed->width(), 1920);

    // The screenshot has the picture's own size, not the coded 1088 rows.
    const QString path = fixtures->path("shot_1080.png");
    ASSERT_TRUE(app.call("captureScreenshot", path.toStdString()).isSuccess());
    EXPECT_EQ(QImage(path).size(), QSize(1920, 1080));
}

TEST_F(MediaDecoderStreamTest, FullRangeStreamReachesTheTextureInVideoRange)
{
    const auto clip = fixtures->h264Clip(640, 360, 3, 30, 30, "yuvj420p");
    const auto units = test::splitAccessUnits(test::readFile(clip));
    const std::int64_t textureId = create();
    feed(units, 0);
    ASSERT_TRUE(waitUntil([&] { return latestPts(textureId) == 2 * 33'333; }));
    const auto frame = engine.textures().source(textureId)->copyPixelBuffer();
    EXPECT_EQ(frame->format(), engine::PixelFormat::I420);
    // ffmpeg's own conversion of the same frame to video range.
    auto reference = fixtures->referenceFrame(clip, 2, 640, 360, "yuv420p");
    reference.resize(640 * 360);
    EXPECT_GE(test::psnr(test::lumaOf(*frame), reference), 40.0);
}

TEST_F(MediaDecoderStreamTest, PlaybackEventsPrecedeTheirReplyAndStopEmptiesTheTexture)
{
    const auto units = test::splitAccessUnits(test::readFile(fixtures->h264Clip(320, 240, 10, 30, 300)));
    const std::int64_t textureId = create();
    feed(units, 0, 0, 3);
    ASSERT_TRUE(waitUntil([&] { return latestPts(textureId) == 2 * 33'333; }));
    app.clear();

    for (const char *method : {"play", "stop", "reset"}) {
        SCOPED_TRACE(method);
        app.clear();
        ASSERT_TRUE(app.call(method).isSuccess());
        ASSERT_EQ(app.log().size(), 2u);
        EXPECT_EQ(app.log()[0],
                  std::string("event:") + (method == std::string("stop") ? "playbackStopped" : "waitingForKeyframe"));
        EXPECT_EQ(app.log()[1], std::string("reply:") + method);
    }
    // The decoder's queued reset has emptied the texture: no screenshot.
    ASSERT_TRUE(waitUntil([&] { return latestPts(textureId) == -1; }));
    const auto shot = app.call("captureScreenshot", fixtures->path("after_stop.png").toStdString());
    EXPECT_EQ(shot.errorCode, "NO_FRAME");

    // The stream must start again with parameter sets and an IDR.
    app.clear();
    feed(units, 5'000'000, 0, 2);
    ASSERT_TRUE(app.waitForEvent("ready"));
    EXPECT_EQ(app.eventNames(), (std::vector<std::string>{"waitingForKeyframe", "ready"}));

    // Nobody listening: replies only. A second listen replaces the first.
    app.cancel();
    app.clear();
    ASSERT_TRUE(app.call("play").isSuccess());
    EXPECT_EQ(app.log(), (std::vector<std::string>{"reply:play"}));
    test::MediaDecoderApp other(engine);
    ASSERT_TRUE(other.call("stop").isSuccess());
    EXPECT_EQ(other.log(), (std::vector<std::string>{"event:playbackStopped", "reply:stop"}));
}

TEST_F(MediaDecoderStreamTest, CreateIsIdempotentAndDisposeReleasesTheInstance)
{
    const std::int64_t first = create();
    EXPECT_EQ(create(), first);
    const auto decoder = plugin->videoDecoder();
    ASSERT_NE(engine.textures().source(first), nullptr);

    const auto units = test::splitAccessUnits(test::readFile(fixtures->h264Clip(320, 240, 10, 30, 300)));
    feed(units, 0, 0, 4);
    ASSERT_TRUE(app.call("dispose").isSuccess());
    EXPECT_EQ(plugin->videoDecoder(), nullptr);
    EXPECT_EQ(engine.textures().source(first), nullptr);
    const auto eventsAtDispose = app.events().size();
    // The disposal holds the decoder until it has run on the decode queue,
    // after the units queued before it; then what they posted has crossed.
    ASSERT_TRUE(test::waitUntil([&] { return decoder.use_count() == 1; })) << "the disposal did not run";
    test::drainEvents();
    EXPECT_EQ(app.events().size(), eventsAtDispose); // nothing after dispose
    ASSERT_TRUE(app.call("dispose").isSuccess());

    const std::int64_t second = create();
    EXPECT_NE(second, first);
    EXPECT_NE(plugin->videoDecoder(), decoder);
}
