#include "recorder_fixture.h"

#include "tests/support/event_loop.h"

namespace palimo::test {

MediaFixtures *RecorderTest::fixtures = nullptr;
std::vector<ByteVector> *RecorderTest::video = nullptr;
AacStream *RecorderTest::audio = nullptr;

void RecorderTest::SetUpTestSuite()
{
    if (fixtures != nullptr)
        return;
    fixtures = new MediaFixtures;
    video = new std::vector<ByteVector>(splitAccessUnits(readFile(fixtures->h264Clip(320, 240, 60, 30, kGop))));
    auto sine = makeSineAac(fixtures->path(QString()).toStdString(), 48000, 2, 440, 2.0);
    audio = new AacStream(sine.value_or(AacStream{}));
}

void RecorderTest::TearDownTestSuite() {}

void RecorderTest::SetUp()
{
    ASSERT_EQ(video->size(), 60u);
    ASSERT_FALSE(audio->frames.empty());
    plugin = runner::MediaRecorderPlugin::registerWith(engine.registrarFor("MediaRecorderPlugin"), options());
    app = std::make_unique<RecorderChannelApp>(engine.appMessenger());
}

void RecorderTest::TearDown()
{
    plugin->waitUntilIdle();
    drainEvents();
}

std::vector<std::size_t> RecorderTest::feed(const std::vector<ByteVector> &units, std::size_t gop, std::size_t from,
                                            std::size_t to, bool withAudio)
{
    std::vector<std::size_t> sent;
    for (std::size_t i = from; i < to; ++i) {
        const std::int64_t pts = static_cast<std::int64_t>(i) * kVideoStepUs;
        app->appendVideo(units[i], pts, i % gop == 0);
        const std::int64_t next = pts + kVideoStepUs;
        while (withAudio && _nextAudio < audio->frames.size() &&
               static_cast<std::int64_t>(_nextAudio) * kAudioStepUs < next) {
            if (static_cast<std::int64_t>(_nextAudio) * kAudioStepUs >=
                static_cast<std::int64_t>(from) * kVideoStepUs) {
                app->appendAudio(audio->frames[_nextAudio], static_cast<std::int64_t>(_nextAudio) * kAudioStepUs);
                sent.push_back(_nextAudio);
            }
            ++_nextAudio;
        }
    }
    return sent;
}

void RecorderTest::settle()
{
    app->settle();
    plugin->waitUntilIdle();
    drainEvents();
}

} // namespace palimo::test
