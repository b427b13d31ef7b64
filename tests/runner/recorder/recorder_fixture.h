#pragma once

#include "engine/engine.h"
#include "runner/recorder/media_recorder_plugin.h"
#include "tests/support/audio_aac_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/recorder_channel_app.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace palimo::test {

/// The real recorder plugin on a test engine, the App end of its channel, and
/// media made by ffmpeg once per test program: 60 frames of 320x240 at 30/s
/// with a key frame every 15, and 2 s of 48 kHz stereo AAC-LC.
class RecorderTest : public ::testing::Test {
public:
    static constexpr std::int64_t kVideoStepUs = 33'333;
    static constexpr std::int64_t kAudioStepUs = 21'333;
    static constexpr int kGop = 15;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    /// How the plugin under test is made; the program's defaults unless a test says otherwise.
    virtual runner::MediaRecorderOptions options() { return {}; }
    void TearDown() override;

    /// Sends video units [from, to) and the audio frames due meanwhile, in
    /// presentation order (video first on a tie). Returns the audio frames
    /// sent, as indices.
    std::vector<std::size_t> feed(std::size_t from, std::size_t to, bool withAudio = true)
    {
        return feed(*video, kGop, from, to, withAudio);
    }
    /// The same with other units, `units[i]` at i steps and a key frame every `gop`.
    std::vector<std::size_t> feed(const std::vector<ByteVector> &units, std::size_t gop, std::size_t from,
                                  std::size_t to, bool withAudio = true);
    static bool isKey(std::size_t unit) { return unit % kGop == 0; }
    std::string file(const QString &name) const { return folder.filePath(name).toStdString(); }
    /// Waits for the recorder's queue and for the events it posted.
    void settle();

    static MediaFixtures *fixtures;
    static std::vector<ByteVector> *video;
    static AacStream *audio;

    engine::Engine engine;
    std::shared_ptr<runner::MediaRecorderPlugin> plugin;
    std::unique_ptr<RecorderChannelApp> app;
    QTemporaryDir folder;
    std::size_t _nextAudio = 0;
};

} // namespace palimo::test
