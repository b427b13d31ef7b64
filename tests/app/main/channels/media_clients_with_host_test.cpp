#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "runner/decoder/media_decoder_plugin.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "runner/system/mac_system_plugin.h"
#include "runner/video/av_frame_pixel_buffer.h"
#include "runner/video/h264_video_toolbox_decoder.h"
#include "tests/support/channel_call.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/recorder_probe.h"
#include "tests/support/security_await.h"
#include "tests/support/service_guards.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace palimo;
using namespace palimo::test;

namespace {

// App's two clients against the real decoder, recorder and system plugins;
// the recording folder lives in the real secret store.
class MediaClientsWithHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        decoderPlugin = runner::MediaDecoderPlugin::registerWith(engine.registrarFor("MediaDecoderPlugin"));
        runner::MacSystemPlugin::registerWith(engine.registrarFor("MacSystemPlugin"), &window);
        recorderPlugin = runner::MediaRecorderPlugin::registerWith(engine.registrarFor("MediaRecorderPlugin"));
        engine::MethodChannel system(engine.appMessenger(), engine::channels::kSystem);
        const auto stored = callAndWait(
            system, "setSecret", engine::ValueMap{{"key", "record_folder"}, {"value", folder.path().toStdString()}});
        PALIMO_NEED_KEYRING(stored.isSuccess(), "storing the record folder: " + stored.debugString());
        awaitTask(decoder.initialize());
        recorder.initialize();
        drainEvents();
    }

    engine::Engine engine;
    QWidget window;
    QTemporaryDir folder;
    std::shared_ptr<runner::MediaDecoderPlugin> decoderPlugin;
    std::shared_ptr<runner::MediaRecorderPlugin> recorderPlugin;
    app::MediaDecoderController decoder{engine.appMessenger()};
    app::MediaRecorderController recorder{engine.appMessenger()};
    MediaFixtures fixtures;
};

TEST_F(MediaClientsWithHostTest, RecordingAndScreenshotThroughTheClientsMatchTheStream)
{
    const QString clip = fixtures.h264Clip(320, 240, 45, 30, 15);
    const std::vector<ByteVector> units = splitAccessUnits(readFile(clip));
    ASSERT_EQ(units.size(), 45u);

    awaitTask(recorder.start());
    ASSERT_TRUE(waitUntil([&] { return recorder.waitingForKeyframe(); }));
    const std::size_t firstSent = 3; // the file starts at the key frame after it
    std::int64_t lastPts = 0;
    for (std::size_t i = firstSent; i < units.size(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return decoderPlugin->videoDecoder()->pendingAccessUnits() < 5; }));
        lastPts = static_cast<std::int64_t>(i) * 33'333;
        const engine::Bytes data(units[i]);
        decoder.decodeVideo(data, lastPts);
        recorder.appendVideo(data, lastPts, i % 15 == 0 ? 1 : 0);
        drainEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.recording(); }));
    const engine::MethodResult stopped = awaitTask(recorder.stop());
    EXPECT_TRUE(stopped.isSuccess());
    ASSERT_TRUE(waitUntil([&] { return !recorder.recording(); }, std::chrono::seconds(20)));

    const QString path = *recorder.path();
    EXPECT_TRUE(path.startsWith(folder.path() + "/Palimo_")) << path.toStdString();
    EXPECT_TRUE(path.endsWith(".mp4"));
    const QJsonObject probe = probeMedia(path);
    const auto video = streamsOf(probe, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(packetsOf(probe, video[0].value("index").toInt()).size(), units.size() - 15);
    EXPECT_NEAR(recorder.durationSeconds(), (units.size() - 1 - 15) * 33'333 / 1e6, 1e-9);
    EXPECT_GT(recorder.bytes(), 0);
    EXPECT_LE(recorder.bytes(), QFileInfo(path).size());

    // The screenshot is the frame the texture shows once the last one is presented.
    ASSERT_TRUE(waitUntil([&] { return decoder.hasFrame(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto buffer = engine.textures().source(*decoder.textureId())->copyPixelBuffer();
            auto frame = std::dynamic_pointer_cast<const runner::AvFramePixelBuffer>(buffer);
            return frame && frame->frame().pts == lastPts;
        },
        std::chrono::seconds(10)));
    const std::optional<QString> shot = awaitTask(recorder.screenshot());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->startsWith(folder.path() + "/Palimo_") && shot->endsWith(".png")) << shot->toStdString();
    QImage png(*shot);
    ASSERT_FALSE(png.isNull());
    png = png.convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(png.size(), QSize(320, 240));
    ByteVector rgb;
    for (int y = 0; y < png.height(); ++y)
        rgb.insert(rgb.end(), png.constScanLine(y), png.constScanLine(y) + 320 * 3);
    EXPECT_GT(psnr(rgb, fixtures.referenceFrame(clip, static_cast<int>(units.size() - 1), 320, 240)), 30.0);
}

} // namespace
