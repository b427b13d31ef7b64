#include "engine/queue_retirement.h"
#include "runner/audio/aac_audio_player.h"
#include "runner/media/media_playback_clock.h"

#include "tests/support/audio_aac_fixture.h"
#include "tests/support/audio_recording.h"
#include "tests/support/event_loop.h"

#include <SDL.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using palimo::engine::Bytes;
using palimo::engine::ValueMap;
using palimo::runner::AacAudioPlayer;
using palimo::runner::MediaPlaybackClock;
using palimo::test::AacStream;

namespace {

// lavfi's sine source plays at an amplitude of 1/8.
constexpr float sineAmplitude = 0.125f;
// Not an AAC raw data block: the decoder rejects it. A frame like this marks,
// by the event it causes, the moment the queue reached it.
const std::vector<std::uint8_t> badFrame = {0x0b, 0x30, 0x55, 0x7a, 0x9f, 0xc4, 0xe9, 0x0e,
                                            0x33, 0x58, 0x7d, 0xa2, 0xc7, 0xec, 0x11, 0x36};
const std::string decodeFailed = "AAC decoding failed: Invalid data found when processing input";

struct Event {
    std::string name;
    std::optional<std::string> message;
    friend bool operator==(const Event &, const Event &) = default;
};

std::ostream &operator<<(std::ostream &out, const Event &event)
{
    return out << event.name << (event.message ? " \"" + *event.message + "\"" : std::string());
}

// The text SDL itself gives when it cannot open an output with `driver`;
// none when the output opens on this machine.
std::optional<std::string> sdlOpenError(const char *driver, int sampleRate, int channels)
{
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return std::string(SDL_GetError());
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = 1024;
    wanted.callback = [](void *, Uint8 *stream, int length) { SDL_memset(stream, 0, static_cast<size_t>(length)); };
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    std::optional<std::string> error;
    if (device == 0)
        error = SDL_GetError();
    else
        SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return error;
}

class AacAudioPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        _fixtures = new QTemporaryDir();
        _stereo48 = palimo::test::makeSineAac(_fixtures->path().toStdString(), 48000, 2, 1000, 1.0);
        _mono44 = palimo::test::makeSineAac(_fixtures->path().toStdString(), 44100, 1, 440, 1.0);
    }

    static void TearDownTestSuite()
    {
        delete _fixtures;
        _fixtures = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(_stereo48 && _mono44) << "the ffmpeg tool could not make the AAC fixtures";
        ASSERT_EQ(_stereo48->channels, 2);
        ASSERT_EQ(_mono44->sampleRate, 44100);
        _recordingPath = _folder.filePath(QStringLiteral("output.raw")).toStdString();
        // SDL reads these when its audio subsystem starts and when it opens a
        // device; the player starts the subsystem for each output it opens.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", _recordingPath.c_str(), 1);
        _clock = std::make_shared<MediaPlaybackClock>(0.1, [this] { return _now.load(); });
        _player = std::make_shared<AacAudioPlayer>(_clock, [this](const ValueMap &event) {
            Event received{event.at("event").asString(), std::nullopt};
            if (const auto found = event.find("message"); found != event.end())
                received.message = found->second.asString();
            _events.push_back(received);
        });
    }

    void TearDown() override
    {
        // Disposal finishes on the player's queue; the next test's SDL set-up
        // must not meet this player's output, so wait for it as the host's
        // exit does.
        std::weak_ptr<AacAudioPlayer> gone = _player;
        if (_player)
            _player->dispose();
        _player.reset();
        EXPECT_TRUE(palimo::test::waitUntil([&] { return gone.expired(); }));
        palimo::engine::shutdownRetirement();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    void configure(const AacStream &stream)
    {
        _player->configure(Bytes(stream.audioSpecificConfig), stream.sampleRate,
                           static_cast<std::uint32_t>(stream.channels));
    }

    // Feeds `count` frames from `first` on, 1024 frames apart in presentation time.
    void feed(const AacStream &stream, std::size_t first, std::size_t count, std::int64_t firstPtsUs = 0)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const auto &frame = stream.frames.at(first + i);
            _player->enqueue(Bytes(frame),
                             firstPtsUs + static_cast<std::int64_t>(i) * 1024 * 1000000 / stream.sampleRate);
        }
    }

    bool waitForEvents(std::size_t count)
    {
        return palimo::test::waitUntil([&] { return _events.size() >= count; });
    }

    // Waits for the disk driver to write the scheduled audio and some silence
    // after it.
    palimo::test::AudioRecording waitForPlayedRecording(int channels)
    {
        palimo::test::AudioRecording recording;
        palimo::test::waitUntil(
            [&] {
                recording = palimo::test::readAudioRecording(_recordingPath, channels);
                return palimo::test::playedToEnd(recording.samples, 4096u * static_cast<std::size_t>(channels));
            },
            10s);
        return recording;
    }

    // Waits until the disk driver has written at least `frames` frames.
    palimo::test::AudioRecording waitForRecordedFrames(int channels, std::size_t frames)
    {
        palimo::test::AudioRecording recording;
        palimo::test::waitUntil(
            [&] {
                recording = palimo::test::readAudioRecording(_recordingPath, channels);
                return recording.frames() >= frames;
            },
            10s);
        return recording;
    }

    // Seconds until `ptsUs` is due, with the clock's time standing still.
    double delayOf(std::int64_t ptsUs) { return _clock->delay(ptsUs); }

    static inline QTemporaryDir *_fixtures = nullptr;
    static inline std::optional<AacStream> _stereo48;
    static inline std::optional<AacStream> _mono44;

    QTemporaryDir _folder;
    std::string _recordingPath;
    std::atomic<double> _now{1000.0};
    std::shared_ptr<MediaPlaybackClock> _clock;
    std::shared_ptr<AacAudioPlayer> _player;
    std::vector<Event> _events;
};

const Event audioReady{"audioReady", std::nullopt};
const Event decodeFailure{"audioUnavailable", decodeFailed};

TEST_F(AacAudioPlayerTest, PlaysTheSineAtItsFrequencyAndLevel)
{
    struct Case {
        const char *name;
        const AacStream *stream;
        std::uint32_t outputChannels;
        double frequency;
    };
    const Case cases[] = {
        {"48 kHz stereo", &*_stereo48, 2, 1000},
        {"44.1 kHz mono", &*_mono44, 1, 440},
        // The stream's own layout differs from the one configured: the
        // decoder's output is remixed to it.
        {"44.1 kHz mono into two channels", &*_mono44, 2, 440},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _events.clear();
        _player->configure(Bytes(c.stream->audioSpecificConfig), c.stream->sampleRate, c.outputChannels);
        feed(*c.stream, 0, 24);
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(_events, std::vector<Event>{audioReady});

        const auto recording = waitForPlayedRecording(static_cast<int>(c.outputChannels));
        for (std::uint32_t channel = 0; channel < c.outputChannels; ++channel) {
            const auto samples = recording.channel(static_cast<int>(channel));
            // Every frame played once, back to back: of the 24 frames only
            // the encoder's priming in the first one is silent. A lost or a
            // repeated buffer moves the length by a whole frame.
            const auto whole = palimo::test::audiblePart(samples, 1e-3f);
            EXPECT_GT(whole.size(), 23u * 1024 - 256) << "channel " << channel;
            EXPECT_LT(whole.size(), 24u * 1024 - 256) << "channel " << channel;
            const auto audible = palimo::test::audiblePart(samples, 1e-3f, 2048);
            ASSERT_GT(audible.size(), 16000u) << "channel " << channel;
            EXPECT_NEAR(palimo::test::zeroCrossingFrequency(audible, c.stream->sampleRate), c.frequency,
                        c.frequency * 0.01)
                << "channel " << channel;
            // Mono spread over two channels may lose up to 3 dB per channel.
            EXPECT_GT(palimo::test::peakMagnitude(audible), sineAmplitude * 0.65f) << "channel " << channel;
            EXPECT_LT(palimo::test::peakMagnitude(audible), sineAmplitude * 1.15f) << "channel " << channel;
        }
    }
}

TEST_F(AacAudioPlayerTest, VolumeAndMuteScaleTheRenderedSamplesAndSurviveReconfiguration)
{
    struct Step {
        const char *name;
        std::function<void(AacAudioPlayer &)> change;
        float expectedGain;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step steps[] = {
        {"initial volume", [](AacAudioPlayer &) {}, 1.0f},
        {"volume 0.5", [](AacAudioPlayer &p) { p.setVolume(0.5); }, 0.5f},
        {"muted", [](AacAudioPlayer &p) { p.setMuted(true); }, 0.0f},
        {"volume 0.5 while muted", [](AacAudioPlayer &p) { p.setVolume(0.5); }, 0.0f},
        {"unmuted", [](AacAudioPlayer &p) { p.setMuted(false); }, 0.5f},
        {"volume 7 is capped", [](AacAudioPlayer &p) { p.setVolume(7); }, 1.0f},
        {"volume -1", [](AacAudioPlayer &p) { p.setVolume(-1); }, 0.0f},
        // What is not a finite number is refused: the volume before it stays.
        {"volume NaN",
         [nan](AacAudioPlayer &p) {
             p.setVolume(0.5);
             p.setVolume(nan);
         },
         0.5f},
        {"volume infinity", [](AacAudioPlayer &p) { p.setVolume(std::numeric_limits<double>::infinity()); }, 0.5f},
        {"volume minus infinity", [](AacAudioPlayer &p) { p.setVolume(-std::numeric_limits<double>::infinity()); },
         0.5f},
    };
    const AacStream &stream = *_stereo48;
    float reference = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        _events.clear();
        step.change(*_player);
        // Each configuration starts a fresh output (and a fresh recording).
        configure(stream);
        feed(stream, 0, 16);
        ASSERT_TRUE(waitForEvents(1));
        ASSERT_EQ(_events, std::vector<Event>{audioReady});

        palimo::test::AudioRecording recording;
        if (step.expectedGain > 0) {
            recording = waitForPlayedRecording(2);
        } else {
            // Nothing audible to wait for: wait for the time the audio takes.
            recording = waitForRecordedFrames(2, 16 * 1024 + 48000 / 2);
        }
        const auto samples = recording.channel(0);
        if (step.expectedGain == 0) {
            EXPECT_EQ(palimo::test::peakMagnitude(samples), 0.0f);
            continue;
        }
        const float peak = palimo::test::peakMagnitude(palimo::test::audiblePart(samples, 1e-3f, 2048));
        if (reference == 0)
            reference = peak;
        ASSERT_GT(reference, 0.0f);
        EXPECT_NEAR(peak / reference, step.expectedGain, 0.03);
    }
}

TEST_F(AacAudioPlayerTest, OutputStartsWithTheFifthDecodedFrameOfEachConfiguration)
{
    // Frames before any configuration are dropped: were they kept, the four
    // frames below would reach the prebuffer.
    feed(*_stereo48, 0, 10);
    for (const AacStream *stream : {&*_stereo48, &*_mono44}) {
        SCOPED_TRACE(stream->sampleRate);
        _events.clear();
        configure(*stream);
        feed(*stream, 0, 4, 5'000'000);
        _player->enqueue(Bytes(badFrame), 6'000'000);
        ASSERT_TRUE(waitForEvents(1));
        // 4 × 1024 frames are below a tenth of a second (4800 at 48 kHz,
        // 4410 at 44.1 kHz); a frame that fails to decode changes nothing.
        EXPECT_EQ(_events, std::vector<Event>{decodeFailure});
        // The first decoded frame anchored the clock.
        EXPECT_NEAR(delayOf(6'000'000), 1.1, 1e-9);

        feed(*stream, 4, 1, 5'100'000);
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ(_events, (std::vector<Event>{decodeFailure, audioReady}));
    }
}

TEST_F(AacAudioPlayerTest, PlaybackResetsFlushAndReanchorAndKeepOrDropTheConfiguration)
{
    struct Case {
        const char *name;
        std::function<void(AacAudioPlayer &)> operation;
        bool keepsConfiguration;
        std::optional<Event> event;
    };
    const Case cases[] = {
        {"stop", [](AacAudioPlayer &p) { p.stopPlayback(); }, true, std::nullopt},
        {"discontinuity", [](AacAudioPlayer &p) { p.discontinuity(); }, true, Event{"audioDiscontinuity", {}}},
        {"reset", [](AacAudioPlayer &p) { p.reset(); }, false, std::nullopt},
        {"unavailable without a text", [](AacAudioPlayer &p) { p.unavailable(); }, false,
         Event{"audioUnavailable", "Device playback audio is unavailable"}},
        {"unavailable with a text", [](AacAudioPlayer &p) { p.unavailable("Phone audio is off"); }, false,
         Event{"audioUnavailable", "Phone audio is off"}},
    };
    const AacStream &stream = *_stereo48;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _events.clear();
        configure(stream);
        feed(stream, 0, 5, 1'000'000);
        ASSERT_TRUE(waitForEvents(1));
        ASSERT_EQ(_events, std::vector<Event>{audioReady});
        _events.clear();

        c.operation(*_player);
        if (!c.keepsConfiguration) {
            // Dropped while unconfigured; kept, they would fill the prebuffer.
            feed(stream, 5, 10, 2'000'000);
            configure(stream);
        }
        feed(stream, 20, 4, 10'000'000);
        _player->enqueue(Bytes(badFrame), 11'000'000);
        std::vector<Event> expected;
        if (c.event)
            expected.push_back(*c.event);
        expected.push_back(decodeFailure);
        ASSERT_TRUE(waitForEvents(expected.size()));
        // The prebuffer starts again from nothing: four frames do not start output.
        EXPECT_EQ(_events, expected);
        // The clock was cleared and the first frame after the reset anchored it.
        EXPECT_NEAR(delayOf(11'000'000), 1.1, 1e-9);

        feed(stream, 24, 1, 10'100'000);
        expected.push_back(audioReady);
        ASSERT_TRUE(waitForEvents(expected.size()));
        EXPECT_EQ(_events, expected);
    }
}

TEST_F(AacAudioPlayerTest, InvalidConfigurationValuesAreIgnored)
{
    const AacStream &stream = *_stereo48;
    configure(stream);
    feed(stream, 0, 5);
    ASSERT_TRUE(waitForEvents(1));
    _events.clear();

    const Bytes config(stream.audioSpecificConfig);
    _player->configure(config, 48000, 0);
    _player->configure(config, 0, 2);
    _player->configure(config, -44100, 2);
    _player->configure(config, std::numeric_limits<double>::quiet_NaN(), 2);
    // Still playing: more frames play on without a new "audioReady".
    feed(stream, 5, 10);
    _player->discontinuity();
    // Still configured after the discontinuity: five frames start output again.
    feed(stream, 15, 5);
    // Marks the end of the steps above: an event any of them sent comes before it.
    _player->unavailable("end");
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(_events, (std::vector<Event>{{"audioDiscontinuity", {}}, audioReady, {"audioUnavailable", "end"}}));
}

TEST_F(AacAudioPlayerTest, FailedConfigurationsReportAndLeaveThePlayerUnconfigured)
{
    struct Case {
        const char *name;
        std::vector<std::uint8_t> audioSpecificConfig;
        double sampleRate;
        std::uint32_t channels;
        const char *driver; // SDL_AUDIODRIVER for this case
        std::string expected;
    };
    const auto &asc = _stereo48->audioSpecificConfig;
    std::vector<Case> cases = {
        {"object type 0", {0x00, 0x00}, 48000, 2, "disk", "Unable to create the AAC decoder"},
        {"invalid rate index", {0xff, 0xff}, 48000, 2, "disk", "Unable to create the AAC decoder"},
        {"more channels than the output takes", asc, 48000, 9, "disk", "Unable to create the AAC decoder"},
        {"a rate beyond any device", asc, 1e30, 2, "disk", "Unable to create the AAC decoder"},
    };
    for (const char *driver : {"palimo-no-such-driver", "alsa"}) {
        // SDL's own text for this machine; a machine whose ALSA output opens
        // cannot show this failure.
        if (auto error = sdlOpenError(driver, 48000, 2))
            cases.push_back({driver, asc, 48000, 2, driver, "Unable to start Mac audio output: " + *error});
    }
    ASSERT_GE(cases.size(), 5u);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _events.clear();
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        _player->configure(Bytes(c.audioSpecificConfig), c.sampleRate, c.channels);
        feed(*_stereo48, 0, 10);
        // Marks the end of the frames above, which were dropped without events.
        _player->unavailable("end");
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ(_events, (std::vector<Event>{{"audioUnavailable", c.expected}, {"audioUnavailable", "end"}}));
    }

    // A valid configuration afterwards plays as usual.
    _events.clear();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    configure(*_stereo48);
    feed(*_stereo48, 0, 5);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(_events, std::vector<Event>{audioReady});
}

TEST_F(AacAudioPlayerTest, NothingHappensAfterDispose)
{
    const AacStream &stream = *_stereo48;
    configure(stream);
    feed(stream, 0, 10);
    _player->discontinuity();
    _player->unavailable("queued before dispose");
    _player->dispose();
    // Steps queued after the disposal do nothing either.
    configure(stream);
    feed(stream, 0, 10);
    _player->unavailable();

    // The disposal runs on the player's queue after dispose() returns, holding
    // the player until then; once it has run, the output is closed.
    ASSERT_TRUE(palimo::test::waitUntil([&] { return _player.use_count() == 1; }, 20s))
        << "the disposal did not run on the player's queue";
    const std::size_t size = palimo::test::readAudioRecording(_recordingPath, 2).samples.size();
    // An output that plays writes its samples as time passes: only time shows
    // that none plays after the disposal.
    palimo::test::spinFor(200ms);
    EXPECT_TRUE(_events.empty()) << _events.front();
    EXPECT_EQ(palimo::test::readAudioRecording(_recordingPath, 2).samples.size(), size)
        << "the output still plays after dispose";
}

TEST_F(AacAudioPlayerTest, DroppingThePlayerWithQueuedWorkIsSafe)
{
    // The last reference may go while a step runs on the player's own queue;
    // the rest of the queued work then finds no player and does nothing.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SetUp();
        configure(*_stereo48);
        feed(*_stereo48, 0, 20);
        _player->unavailable();
        std::weak_ptr<AacAudioPlayer> gone = _player;
        _player.reset();
        // Wherever the last reference went, the player is destroyed.
        ASSERT_TRUE(palimo::test::waitUntil([&] { return gone.expired(); }, 20s)) << "the player is never destroyed";
    }
}

} // namespace

namespace {

TEST_F(AacAudioPlayerTest, DisposeHandsOverWithoutWaitingForABusyQueue)
{
    // Several seconds of AAC wait on the player's queue when it is disposed;
    // the main thread goes on at once and the queue finishes on its own.
    configure(*_stereo48);
    for (int round = 0; round < 20; ++round)
        feed(*_stereo48, 0, std::min<std::size_t>(_stereo48->frames.size(), 200));
    std::weak_ptr<AacAudioPlayer> gone = _player;
    const auto before = std::chrono::steady_clock::now();
    _player->dispose();
    _player.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    // Still at work on its queue when the main thread goes on: dispose did not
    // wait for it (how long the hand-over took depends on the machine's load).
    EXPECT_FALSE(gone.expired()) << "dispose waited for the queued work ("
                                 << std::chrono::duration<double, std::milli>(took).count() << " ms)";
    EXPECT_TRUE(palimo::test::waitUntil([&] { return gone.expired(); }, 20s));
    EXPECT_TRUE(_events.empty());
}

} // namespace
