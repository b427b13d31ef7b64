#include "runner/video/h264_parameter_set_reader.h"
#include "runner/video/h264_video_toolbox_decoder.h"
#include "tests/support/event_loop.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_frames.h"

#include "engine/main_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <random>
#include <thread>

using namespace palimo::runner;
using palimo::engine::ValueMap;
using palimo::test::ByteVector;
using palimo::test::waitUntil;

namespace {

// Units of a real stream, small but whole (320x240, no cropping): parameter sets, an IDR picture and P pictures.
struct Stream {
    ByteVector sps, pps;
    ByteVector idrPicture;             // the IDR slices, Annex B, no parameter sets
    ByteVector firstAccessUnit;        // SPS, PPS, SEI and the IDR slices
    std::vector<ByteVector> pPictures; // the following non-IDR access units
};

Stream *stream = nullptr;

std::vector<ByteVector> unitsOf(const ByteVector &accessUnit)
{
    std::vector<ByteVector> units;
    for (auto &unit : H264NalParser::splitAnnexB(accessUnit))
        units.push_back(std::move(unit));
    return units;
}

// A gate a test closes to hold the session's output thread inside the clock.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;
    void pass()
    {
        std::unique_lock guard(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
        --waiting;
    }
    void set(bool value)
    {
        std::lock_guard guard(lock);
        open = value;
        changed.notify_all();
    }
    int waiters()
    {
        std::lock_guard guard(lock);
        return waiting;
    }
};

class H264VideoToolboxDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static palimo::test::MediaFixtures fixtures;
        const auto clip = fixtures.h264Clip(320, 240, 12, 30, 300);
        const auto accessUnits = palimo::test::splitAccessUnits(palimo::test::readFile(clip));
        stream = new Stream;
        stream->firstAccessUnit = accessUnits.at(0);
        std::vector<ByteVector> idrSlices;
        for (auto &unit : unitsOf(accessUnits.at(0))) {
            const int type = H264NalParser::unitType(unit);
            if (type == 7)
                stream->sps = unit;
            else if (type == 8)
                stream->pps = unit;
            else if (type == 5)
                idrSlices.push_back(unit);
        }
        stream->idrPicture = palimo::test::annexB(idrSlices);
        stream->pPictures.assign(accessUnits.begin() + 1, accessUnits.end());
        ASSERT_FALSE(stream->sps.empty());
        ASSERT_FALSE(stream->pps.empty());
        ASSERT_GE(stream->pPictures.size(), 10u);
    }

    void makeDecoder(double bufferDelay = 0.0, H264DecompressionSession::Options options = {})
    {
        clock = std::make_shared<MediaPlaybackClock>(bufferDelay, [this] {
            gate.pass();
            ++clockReads;
            return now.load();
        });
        texture = std::make_shared<H264FrameTexture>();
        textureId = registry.registerTexture(texture);
        decoder = std::make_shared<H264VideoToolboxDecoder>(
            texture, registry, textureId, clock,
            [this](const ValueMap &event) {
                EXPECT_TRUE(palimo::engine::isMainThread());
                events.push_back(event);
            },
            options);
    }

    void TearDown() override
    {
        gate.set(true);
        if (decoder)
            decoder->dispose();
    }

    void feed(const ByteVector &accessUnit, std::int64_t ptsUs = 0)
    {
        decoder->enqueue(palimo::engine::Bytes(accessUnit), ptsUs);
    }
    ByteVector parameterSets() const { return palimo::test::annexB({stream->sps, stream->pps}); }

    // Everything queued has been decoded, and what it posted has arrived.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() == 0; }));
        palimo::test::drainEvents();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &event : events)
            out.push_back(event.at("event").asString());
        return out;
    }
    // The events of the stream itself, without the decoder's requests for key frames.
    std::vector<std::string> streamEvents() const
    {
        auto out = names();
        out.erase(std::remove(out.begin(), out.end(), "keyframeNeeded"), out.end());
        return out;
    }
    bool waitForReady(std::size_t readyCount = 1)
    {
        return waitUntil([&] {
            const auto all = names();
            return std::count(all.begin(), all.end(), "ready") >= static_cast<long>(readyCount);
        });
    }

    // A decoder on the test's clock (which stands still, so nothing is
    // late) whose texture tells `observer` of every picture it presents.
    void makeWatchedDecoder(const DecodePathChooser::Settings &paths,
                            std::function<void(const AvFramePixelBuffer &)> observer, bool realTime = false)
    {
        clock = realTime ? std::make_shared<MediaPlaybackClock>(0.0)
                         : std::make_shared<MediaPlaybackClock>(0.0, [this] { return now.load(); });
        texture = std::make_shared<H264FrameTexture>();
        texture->setPresentObserver(std::move(observer));
        textureId = registry.registerTexture(texture);
        decoder = std::make_shared<H264VideoToolboxDecoder>(
            texture, registry, textureId, clock, [this](const ValueMap &event) { events.push_back(event); },
            H264DecompressionSession::Options{}, paths);
    }

    palimo::engine::TextureRegistry registry;
    Gate gate;
    std::atomic<double> now{0.0};
    std::atomic<int> clockReads{0};
    std::shared_ptr<MediaPlaybackClock> clock;
    std::shared_ptr<H264FrameTexture> texture;
    std::int64_t textureId = 0;
    std::shared_ptr<H264VideoToolboxDecoder> decoder;
    std::vector<ValueMap> events;
};

struct GateCase {
    const char *name;
    std::vector<ByteVector> packets;
    std::vector<std::string> events;
    bool framePresented;
    bool sessionOpen; // ready for the next IDR without opening one
};

} // namespace

TEST(DecoderError, TextsCarryTheSignedStatus)
{
    using Kind = DecoderError::Kind;
    const std::pair<DecoderError, const char *> cases[] = {
        {{Kind::FormatDescription, -12712}, "Invalid H.264 parameter sets (-12712)"},
        {{Kind::HardwareDecoder, -12906}, "A hardware H.264 decoder could not be created (-12906)"},
        {{Kind::BlockBuffer, 0}, "Unable to create an H.264 block buffer (0)"},
        {{Kind::SampleBuffer, 7}, "Unable to create an H.264 sample buffer (7)"},
        {{Kind::Decode, -1}, "VideoToolbox rejected an H.264 frame (-1)"},
        {{Kind::MissingParameterSets}, "Waiting for H.264 SPS/PPS"},
        {{Kind::MissingSession}, "The H.264 decoder is not initialized"},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.text(), text);
}

TEST_F(H264VideoToolboxDecoderTest, ParameterSetAndKeyframeGatesAsATable)
{
    const auto params = parameterSets();
    const GateCase cases[] = {
        {"parameter sets alone, twice", {params, params}, {"waitingForKeyframe"}, false, true},
        {"non-IDR before the first IDR",
         {params, stream->pPictures[0]},
         {"waitingForKeyframe", "keyframeNeeded"},
         false,
         true},
        {"IDR without SPS/PPS",
         {stream->idrPicture},
         {"error:Waiting for H.264 SPS/PPS", "keyframeNeeded"},
         false,
         false},
        {"no start codes",
         {{0x65, 0x88, 0x84, 0x00}},
         {"error:Received an H.264 packet without Annex B start codes"},
         false,
         false},
        {"delimiter and SEI only",
         {palimo::test::annexB({{0x09, 0xF0}, {0x06, 0x05, 0x01, 0x00, 0x80}})},
         {},
         false,
         false},
        {"IDR after a failed IDR and the parameter sets",
         {stream->idrPicture, params, stream->idrPicture},
         {"error:Waiting for H.264 SPS/PPS", "keyframeNeeded", "waitingForKeyframe", "ready"},
         true,
         true},
        {"parameter sets and IDR in one packet",
         {stream->firstAccessUnit},
         {"waitingForKeyframe", "ready"},
         true,
         true},
        {"parameter sets the decoder refuses",
         {palimo::test::annexB({{0x67, 0x64, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF}, stream->pps}), stream->idrPicture},
         {"waitingForKeyframe", "error:Invalid H.264 parameter sets (" + std::to_string(AVERROR_INVALIDDATA) + ")",
          "keyframeNeeded"},
         false,
         false},
        {"non-IDR after the IDR is decoded",
         {stream->firstAccessUnit, stream->pPictures[0]},
         {"waitingForKeyframe", "ready"},
         true,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        makeDecoder();
        std::int64_t pts = 0;
        for (const auto &packet : c.packets)
            feed(packet, pts += 33'333);
        if (c.framePresented) {
            ASSERT_TRUE(waitForReady());
        }
        settle();
        std::vector<std::string> got;
        for (const auto &event : events) {
            auto name = event.at("event").asString();
            if (name == "error")
                name += ":" + event.at("message").asString();
            got.push_back(name);
        }
        EXPECT_EQ(got, c.events);
        EXPECT_EQ(texture->copyPixelBuffer() != nullptr, c.framePresented);
        EXPECT_EQ(decoder->hasSession(), c.sessionOpen);
        if (c.framePresented) {
            const auto ready = events.back();
            EXPECT_EQ(ready.at("textureId").asInt(), textureId);
            EXPECT_EQ(ready.at("width").asInt(), 320);
            EXPECT_EQ(ready.at("height").asInt(), 240);
        }
        decoder->dispose();
        decoder.reset();
    }
}

TEST_F(H264VideoToolboxDecoderTest, BacklogOfSixDropsUntilAnIDR)
{
    // The session takes one sample at a time, and its output thread is held
    // in the clock: the decode queue stalls on the second P picture.
    makeDecoder(0.0, H264DecompressionSession::Options{1, 1});
    gate.set(false);
    feed(stream->firstAccessUnit, 0);
    ASSERT_TRUE(waitUntil([&] { return gate.waiters() == 1; }));
    feed(stream->pPictures[0], 1);
    feed(stream->pPictures[1], 2);
    ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() == 1; })); // stuck in the session
    for (int i = 2; i < 7; ++i)
        feed(stream->pPictures[i], i + 1);
    EXPECT_EQ(decoder->pendingAccessUnits(), 6);

    feed(stream->pPictures[7], 8); // the seventh: refused, dropping starts
    EXPECT_EQ(decoder->pendingAccessUnits(), 6);
    feed(parameterSets(), 9); // parameter sets pass
    EXPECT_EQ(decoder->pendingAccessUnits(), 7);

    gate.set(true);
    settle();
    feed(stream->pPictures[8], 10); // backlog drained, still dropping
    EXPECT_EQ(decoder->pendingAccessUnits(), 0);

    gate.set(false);
    const auto refusedBefore = decoder->refusedAccessUnits();
    feed(stream->firstAccessUnit, 11); // an IDR ends the dropping
    feed(stream->pPictures[0], 12);    // so the pictures after it are taken again
    feed(stream->pPictures[1], 13);
    ASSERT_TRUE(waitUntil([&] { return gate.waiters() == 1; }));
    // None of the three is refused, and the last still waits its turn.
    EXPECT_EQ(decoder->refusedAccessUnits(), refusedBefore);
    EXPECT_GE(decoder->pendingAccessUnits(), 1);
    gate.set(true);
    settle();
    // The output thread is done with every picture taken so far (the IDR and
    // seven P pictures above, the IDR and two here) before the gate closes
    // again, so that the picture held below is the next IDR's.
    ASSERT_TRUE(waitUntil([&] { return texture->presentedCount() + decoder->latePictures() == 11; }));

    // An IDR is accepted even with six pending.
    gate.set(false);
    feed(stream->firstAccessUnit, 20);
    ASSERT_TRUE(waitUntil([&] { return gate.waiters() == 1; }));
    feed(stream->pPictures[0], 21);
    feed(stream->pPictures[1], 22);
    ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() == 1; })); // as above
    for (int i = 2; i < 8; ++i)
        feed(stream->pPictures[i], 21 + i);
    EXPECT_EQ(decoder->pendingAccessUnits(), 6);
    feed(stream->firstAccessUnit, 40);
    EXPECT_EQ(decoder->pendingAccessUnits(), 7);
    gate.set(true);
    settle();
}

TEST_F(H264VideoToolboxDecoderTest, LateFramesAreDroppedBeyondATenthOfASecond)
{
    makeDecoder(0.1);
    clock->anchorAudio(1'000'000); // due at 0.1 s on the test's clock, which stays at 0
    const auto frame = [](std::uint8_t luma) {
        return AvFramePixelBuffer::referencing(*palimo::test::makeI420Frame(32, 32, luma));
    };
    const auto exact = frame(1);
    decoder->didDecode(0, exact, 1'000'000 - 200'000); // delay exactly -0.1
    EXPECT_TRUE(waitUntil([&] { return texture->copyPixelBuffer() == exact; }));
    decoder->didDecode(0, frame(2), 1'000'000 - 200'001); // just below: dropped
    const auto due = frame(3);
    decoder->didDecode(0, due, 1'000'000 - 100'000); // delay 0: at once
    EXPECT_TRUE(waitUntil([&] { return texture->copyPixelBuffer() == due; }));
    EXPECT_EQ(texture->presentedCount(), 2u);

    const auto early = frame(4);
    decoder->didDecode(0, early, 1'000'000 - 50'000); // 50 ms early: waits for its deadline
    EXPECT_EQ(texture->copyPixelBuffer(), due);
    EXPECT_TRUE(waitUntil([&] { return texture->copyPixelBuffer() == early; }));

    decoder->didDecode(-5, nullptr, 0);
    ASSERT_TRUE(waitUntil([&] { return names().size() >= 2; }));
    EXPECT_EQ(names(), (std::vector<std::string>{"ready", "error"}));
    EXPECT_EQ(events.back().at("message").asString(), "VideoToolbox decode failed (-5)");
    EXPECT_EQ(events.front().at("width").asInt(), 32);
}

TEST_F(H264VideoToolboxDecoderTest, ResetClearsTextureParameterSetsAndSendsReadyAgain)
{
    makeDecoder();
    feed(stream->firstAccessUnit, 0);
    ASSERT_TRUE(waitForReady());
    ASSERT_NE(texture->copyPixelBuffer(), nullptr);

    decoder->reset();
    ASSERT_TRUE(waitUntil([&] { return texture->copyPixelBuffer() == nullptr; }));
    events.clear();
    feed(stream->idrPicture, 40'000); // the parameter sets are gone with the reset
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"error", "keyframeNeeded"}));
    EXPECT_EQ(events.front().at("message").asString(), "Waiting for H.264 SPS/PPS");

    feed(stream->firstAccessUnit, 80'000);
    ASSERT_TRUE(waitForReady());
    EXPECT_EQ(names(), (std::vector<std::string>{"error", "keyframeNeeded", "waitingForKeyframe", "ready"}));
}

TEST_F(H264VideoToolboxDecoderTest, NothingAfterDisposeEvenForScheduledFrames)
{
    makeDecoder(0.3); // the first frame waits 0.3 s on the decode queue
    feed(stream->firstAccessUnit, 0);
    // The picture has been decoded and asked about: its presentation is scheduled.
    ASSERT_TRUE(waitUntil([&] { return clockReads.load() >= 2; }));
    palimo::test::drainEvents();
    decoder->dispose();
    feed(stream->firstAccessUnit, 33'333);
    // The disposal step holds the decoder until it has ended the session;
    // queued and scheduled work holds it weakly. Once it is gone nothing of
    // it can reach the texture or the handler any more, so what they hold
    // then is all that ever came after the dispose.
    std::weak_ptr<H264VideoToolboxDecoder> gone = decoder;
    decoder.reset();
    ASSERT_TRUE(waitUntil([&] { return gone.expired(); }));
    palimo::test::drainEvents();
    EXPECT_EQ(texture->copyPixelBuffer(), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"waitingForKeyframe"}));
}

TEST_F(H264VideoToolboxDecoderTest, FormatDescriptionReadsAndChecksTheParameterSets)
{
    std::shared_ptr<const H264FormatDescription> format;
    ASSERT_EQ(H264FormatDescription::create(stream->sps, stream->pps, format), 0);
    EXPECT_EQ(format->codedWidth(), 320);
    EXPECT_EQ(format->codedHeight(), 240);
    EXPECT_EQ(format->avcc()[4] & 3, 3); // 4-byte NAL lengths

    auto truncated = stream->sps;
    truncated.resize(6);
    auto otherSps = stream->pps;
    otherSps[1] = 0x80 | 0x20; // pps id 0, sps id 1 (ue "010")
    const std::pair<NalUnit, NalUnit> refused[] = {
        {truncated, stream->pps}, {stream->pps, stream->sps}, {stream->sps, otherSps}, {stream->sps, {}}};
    for (const auto &[sps, pps] : refused)
        EXPECT_EQ(H264FormatDescription::create(sps, pps, format), AVERROR_INVALIDDATA);
}

TEST_F(H264VideoToolboxDecoderTest, CorruptUnitsNeverStopTheDecoder)
{
    makeDecoder();
    std::mt19937 random(7);
    std::vector<ByteVector> units = {stream->firstAccessUnit};
    units.insert(units.end(), stream->pPictures.begin(), stream->pPictures.end());
    for (int round = 0; round < 3; ++round) {
        for (auto unit : units) {
            // Flip bytes behind the first NAL header, keeping the start code.
            for (int flips = 0; flips < 20; ++flips)
                unit[5 + random() % (unit.size() - 5)] ^= static_cast<std::uint8_t>(1 + random() % 255);
            feed(unit, 0);
            ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() < 5; }));
        }
        // Truncated units and stray parameter sets.
        feed(ByteVector(stream->firstAccessUnit.begin(), stream->firstAccessUnit.begin() + 40), 0);
        feed(palimo::test::annexB({{0x67}, {0x68}}), 0);
    }
    settle();
    // The next clean stream start decodes and presents again.
    clock->reset();
    events.clear();
    feed(stream->firstAccessUnit, 10'000'000);
    ASSERT_TRUE(waitForReady());
}

namespace {

// The planes of an I420 picture, rows without their padding.
ByteVector planesOf(const AvFramePixelBuffer &picture)
{
    ByteVector out;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? picture.width() : picture.width() / 2;
        const int height = plane == 0 ? picture.height() : picture.height() / 2;
        for (int row = 0; row < height; ++row) {
            const std::uint8_t *start = picture.plane(plane) + std::ptrdiff_t(row) * picture.stride(plane);
            out.insert(out.end(), start, start + width);
        }
    }
    return out;
}

} // namespace

TEST_F(H264VideoToolboxDecoderTest, AStreamSwitchesToFrameThreadsAndBackAtIDRsWithEveryPictureShownOnceInOrder)
{
    // A chooser that moves the stream at every IDR from the second on: to
    // two frame threads, back, to them again and back.
    static palimo::test::MediaFixtures fixtures;
    constexpr int kPictures = 40;
    constexpr std::int64_t kIntervalUs = 33'333;
    const QString clip = fixtures.h264Clip(320, 240, kPictures, 30, 8);
    const auto units = palimo::test::splitAccessUnits(palimo::test::readFile(clip));
    ASSERT_EQ(units.size(), std::size_t(kPictures));

    DecodePathChooser::Settings switching;
    switching.toFrameThreads = 0.0;
    switching.backToLowDelay = 1e9;
    switching.minFrameThreadsUs = 0;
    switching.minSamples = 1;
    switching.window = 2;
    switching.maxThreads = 2;
    std::mutex shownLock;
    std::vector<std::int64_t> shown;
    std::map<std::int64_t, ByteVector> pictures;
    makeWatchedDecoder(switching, [&](const AvFramePixelBuffer &frame) {
        std::lock_guard guard(shownLock);
        const std::int64_t pts = frame.presentationTimeUs().value_or(-1);
        shown.push_back(pts);
        pictures[pts / kIntervalUs] = planesOf(frame);
    });

    std::vector<int> pathAtIdr;
    for (int i = 0; i < kPictures; ++i) {
        // Within the backlog gate's six.
        ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() < 3; }));
        feed(units[std::size_t(i)], i * kIntervalUs);
        if (i % 8 == 7) {
            // The next unit is an IDR: the pictures so far are decoded, so
            // the chooser has measured them.
            ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() == 0; }));
        }
        if (i % 8 == 0) {
            ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() == 0; }));
            pathAtIdr.push_back(decoder->frameThreads());
        }
    }
    ASSERT_TRUE(
        waitUntil([&] { return texture->presentedCount() == std::uint64_t(kPictures); }, std::chrono::seconds(10)));
    settle();

    EXPECT_EQ(pathAtIdr, (std::vector<int>{0, 2, 0, 2, 0}));
    EXPECT_EQ(decoder->pathSwitches(), 4u);
    std::vector<std::int64_t> expected;
    for (int i = 0; i < kPictures; ++i)
        expected.push_back(i * kIntervalUs);
    {
        std::lock_guard guard(shownLock);
        EXPECT_EQ(shown, expected);
    }
    EXPECT_EQ(decoder->latePictures(), 0u);
    // The pictures on each side of every switch are ffmpeg's own, so every
    // path started from the right references.
    for (const int index : {7, 8, 15, 16, 23, 24, 31, 32, 39})
        EXPECT_EQ(pictures[index], fixtures.referenceFrame(clip, index, 320, 240, "yuv420p")) << "picture " << index;
    // Switching is no new stream: one "waitingForKeyframe", one "ready". The
    // IDR of a switch is asked of the phone.
    EXPECT_EQ(streamEvents(), (std::vector<std::string>{"waitingForKeyframe", "ready"}));
    EXPECT_GE(names().size(), 3u);
}

namespace {

// A chooser that moves a stream to two frame threads as soon as it has
// measured a frame interval, and never back.
DecodePathChooser::Settings twoFrameThreadsForGood()
{
    DecodePathChooser::Settings settings;
    settings.toFrameThreads = 0.0;
    settings.backToLowDelay = -1.0;
    settings.minSamples = 1;
    settings.window = 2;
    settings.maxThreads = 2;
    return settings;
}

} // namespace

TEST_F(H264VideoToolboxDecoderTest, APauseOnFrameThreadsGivesOutTheHeldPictureAndTheStreamGoesOnAfterIt)
{
    static palimo::test::MediaFixtures fixtures;
    constexpr std::int64_t kIntervalUs = 33'333;
    const QString clip = fixtures.h264Clip(320, 240, 24, 30, 8);
    const auto units = palimo::test::splitAccessUnits(palimo::test::readFile(clip));
    ASSERT_EQ(units.size(), 24u);
    // Frame threads from the second IDR on, for good.
    const DecodePathChooser::Settings frameThreads = twoFrameThreadsForGood();
    std::mutex shownLock;
    std::map<std::int64_t, ByteVector> pictures;
    std::vector<std::int64_t> shown;
    makeWatchedDecoder(frameThreads, [&](const AvFramePixelBuffer &frame) {
        std::lock_guard guard(shownLock);
        const std::int64_t pts = frame.presentationTimeUs().value_or(-1);
        shown.push_back(pts);
        pictures[pts / kIntervalUs] = planesOf(frame);
    });
    const auto feedUpTo = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() < 3; }));
            if (i % 8 == 0) { // the chooser has measured the pictures before an IDR
                ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() == 0; }));
            }
            feed(units[std::size_t(i)], i * kIntervalUs);
        }
    };
    // The phone stops after the 13th picture, in the middle of a group: the
    // frame threads hold its picture until the pause gives it out.
    feedUpTo(0, 13);
    ASSERT_TRUE(waitUntil([&] { return texture->presentedCount() == 13u; }));
    EXPECT_EQ(decoder->frameThreads(), 2);
    // The next units decode on the references rebuilt after the pause, and
    // the held pictures rebuilt with them are not shown again.
    feedUpTo(13, 24);
    ASSERT_TRUE(waitUntil([&] { return texture->presentedCount() == 24u; }));
    settle();
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 24; ++i)
        expected.push_back(i * kIntervalUs);
    {
        std::lock_guard guard(shownLock);
        EXPECT_EQ(shown, expected);
    }
    for (const int index : {12, 13, 14, 15, 23})
        EXPECT_EQ(pictures[index], fixtures.referenceFrame(clip, index, 320, 240, "yuv420p")) << "picture " << index;
    // The pause asks the phone for nothing (the one request is the switch's).
    EXPECT_EQ(streamEvents(), (std::vector<std::string>{"waitingForKeyframe", "ready"}));
    EXPECT_LE(names().size(), 3u);
}

TEST_F(H264VideoToolboxDecoderTest, ADecoderThatFallsBehindAsksThePhoneOnceAndMovesAgainAtItsIDR)
{
    const auto requests = [&] {
        const auto all = names();
        return std::count(all.begin(), all.end(), "keyframeNeeded");
    };
    // The output thread is held in the clock, so the backlog overflows on a
    // stream that would bring no IDR of its own for seconds.
    makeDecoder(0.0, H264DecompressionSession::Options{1, 1});
    gate.set(false);
    feed(stream->firstAccessUnit, 0);
    ASSERT_TRUE(waitUntil([&] { return gate.waiters() == 1; }));
    for (int i = 0; i < 10; ++i)
        feed(stream->pPictures[std::size_t(i)], (i + 1) * 33'333);
    EXPECT_GT(decoder->refusedAccessUnits(), 0u);
    gate.set(true);
    settle();
    // Refused units go on while the request is outstanding: one request.
    for (int i = 10; i < 14; ++i)
        feed(stream->pPictures[std::size_t(i % 10)], (i + 1) * 33'333);
    settle();
    EXPECT_EQ(requests(), 1);
    const auto shownBefore = texture->presentedCount();

    // The phone answers with an IDR at its next picture; the pictures after
    // it are taken again and shown.
    feed(stream->firstAccessUnit, 20 * 33'333);
    for (int i = 0; i < 3; ++i)
        feed(stream->pPictures[std::size_t(i)], (21 + i) * 33'333);
    ASSERT_TRUE(waitUntil([&] { return texture->presentedCount() >= shownBefore + 4; }));
    settle();
    EXPECT_EQ(requests(), 1);
}

TEST_F(H264VideoToolboxDecoderTest, APauseInALongGroupOnFrameThreadsShowsTheLastPictureAndTheStreamGoesOnWithoutAnIDR)
{
    static palimo::test::MediaFixtures fixtures;
    constexpr std::int64_t kIntervalUs = 16'667;
    const QString clip = fixtures.h264Clip(320, 240, 40, 60, 40); // one IDR, as a phone's long group
    const auto units = palimo::test::splitAccessUnits(palimo::test::readFile(clip));
    ASSERT_EQ(units.size(), 40u);
    const DecodePathChooser::Settings frameThreads = twoFrameThreadsForGood();
    std::mutex shownLock;
    std::vector<std::int64_t> shown;
    std::map<std::int64_t, ByteVector> pictures;
    makeWatchedDecoder(
        frameThreads,
        [&](const AvFramePixelBuffer &frame) {
            std::lock_guard guard(shownLock);
            const std::int64_t pts = frame.presentationTimeUs().value_or(-1);
            shown.push_back(pts);
            pictures[pts] = planesOf(frame);
        },
        true);
    const auto requests = [&] {
        palimo::test::drainEvents();
        const auto all = names();
        return std::count(all.begin(), all.end(), "keyframeNeeded");
    };
    // Sent at a phone's pace, stamped with the time since the start: a
    // pause's gap counts in the times, as a phone's encoder counts it.
    const auto start = std::chrono::steady_clock::now();
    std::int64_t pts = 0;     // of the next unit at the earliest
    std::int64_t lastPts = 0; // of the unit sent last
    std::map<std::size_t, std::int64_t> sentAt;
    const auto send = [&](std::size_t index) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(pts));
        lastPts =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        feed(units[index], lastPts);
        sentAt[index] = lastPts;
        pts = lastPts + kIntervalUs;
    };
    // The chooser wants frame threads once it has measured a frame interval:
    // the switch waits for an IDR, and the phone is asked for it.
    for (std::size_t i = 0; i < 8; ++i)
        send(i);
    ASSERT_TRUE(waitUntil([&] { return requests() == 1; }));
    // The phone's answer: its stream from an IDR again, now on frame threads.
    for (std::size_t i = 0; i < 20; ++i)
        send(i);
    ASSERT_TRUE(waitUntil([&] { return decoder->pendingAccessUnits() == 0; }));
    EXPECT_EQ(decoder->frameThreads(), 2);

    // The screen stands still: the picture the frame threads held shows
    // with no further unit.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(shownLock);
        return !shown.empty() && shown.back() == lastPts;
    }));
    // Then the phone goes on with the same group, its times counting the
    // pause: every picture decodes on the references kept through it, with
    // no IDR asked for, on the same threads.
    pts += 300'000;
    for (std::size_t i = 20; i < 40; ++i) {
        send(i);
        if (i % 5 == 4)
            pts += 120'000; // now and then a shorter pause
    }
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(shownLock);
        return !shown.empty() && shown.back() == lastPts;
    }));
    EXPECT_EQ(decoder->frameThreads(), 2);
    EXPECT_EQ(decoder->pathSwitches(), 1u);
    EXPECT_EQ(decoder->refusedAccessUnits(), 0u);
    EXPECT_EQ(requests(), 1);
    {
        std::lock_guard guard(shownLock);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        for (std::size_t i = 19; i < 40; ++i)
            EXPECT_EQ(pictures[sentAt[i]], fixtures.referenceFrame(clip, int(i), 320, 240, "yuv420p"))
                << "picture " << i;
    }
}
