#include "tests/runner/decoder/media_decoder_channel_test.h"
#include "tests/support/media_frames.h"

#include "runner/video/h264_frame_texture.h"

#include "engine/dispatch_queue.h"
#include "engine/queue_retirement.h"

#include <QFile>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <chrono>
#include <mutex>
#include <utility>

using namespace palimo;
using namespace std::chrono_literals;
using palimo::test::ByteVector;
using palimo::test::waitUntil;
using Clock = std::chrono::steady_clock;

namespace {

using MediaDecoderLiveTest = test::MediaDecoderChannelTest;

std::int64_t microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// Runs the main loop until `when`, as a live sender would between frames.
void runLoopUntil(Clock::time_point when)
{
    waitUntil([&] { return Clock::now() >= when; }, 10s);
}

using Size = std::pair<std::int64_t, std::int64_t>;

std::vector<Size> readySizes(const test::MediaDecoderApp &app)
{
    std::vector<Size> sizes;
    for (const auto &event : app.events())
        if (event.at("event").asString() == "ready")
            sizes.emplace_back(event.at("width").asInt(), event.at("height").asInt());
    return sizes;
}

// Notes, from a queue of its own, every picture the texture shows (by pts)
// and the process's resident memory while it runs.
class TextureWatch {
public:
    explicit TextureWatch(std::shared_ptr<engine::TextureSource> source) : _source(std::move(source))
    {
        _timer = _queue->scheduleRepeating(200us, [this] { _look(); });
    }
    ~TextureWatch() { stop(); }
    void stop()
    {
        _timer->cancel();
        _queue->sync([] {});
    }
    std::vector<std::int64_t> seen()
    {
        std::lock_guard guard(_lock);
        return _seen;
    }
    long peakRssKiB()
    {
        std::lock_guard guard(_lock);
        return _peakRss;
    }
    static long rssKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const auto &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        return 0;
    }

private:
    void _look()
    {
        auto frame = std::dynamic_pointer_cast<const runner::AvFramePixelBuffer>(_source->copyPixelBuffer());
        const long rss = (++_looks % 50 == 0) ? rssKiB() : 0;
        std::lock_guard guard(_lock);
        if (frame && (_seen.empty() || _seen.back() != frame->frame().pts))
            _seen.push_back(frame->frame().pts);
        _peakRss = std::max(_peakRss, rss);
    }

    std::shared_ptr<engine::TextureSource> _source;
    std::mutex _lock; // guards _seen and _peakRss
    std::vector<std::int64_t> _seen;
    long _peakRss = 0;
    int _looks = 0; // watch queue only
    const std::shared_ptr<engine::DispatchQueue> _queue = engine::DispatchQueue::create("palimo.test.watch");
    std::shared_ptr<engine::TimerSource> _timer;
};

} // namespace

// The parameter sets of a stream's first access unit as a packet of their
// own, then the rest, as the phone's encoder hands them over.
std::vector<ByteVector> withConfigApart(const std::vector<ByteVector> &units)
{
    std::vector<ByteVector> config;
    std::vector<ByteVector> picture;
    for (auto &unit : runner::H264NalParser::splitAnnexB(units.front())) {
        const int type = runner::H264NalParser::unitType(unit);
        (type == 7 || type == 8 ? config : picture).push_back(std::move(unit));
    }
    std::vector<ByteVector> result{test::annexB(config), test::annexB(picture)};
    result.insert(result.end(), units.begin() + 1, units.end());
    return result;
}

// Busy threads on every core but one while it lives, as other programs
// would keep the machine.
class CpuLoad {
public:
    CpuLoad()
    {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency() - 1);
        for (unsigned i = 0; i < count; ++i) {
            _queues.push_back(engine::DispatchQueue::create("palimo.test.load", _retirement));
            _queues.back()->async([this] {
                volatile std::uint64_t sink = 0;
                while (!_stop.load(std::memory_order_relaxed))
                    sink = sink + 1;
            });
        }
    }
    ~CpuLoad()
    {
        _stop.store(true);
        _queues.clear();
        _retirement.shutdown(); // the busy steps read _stop
    }

private:
    std::atomic<bool> _stop{false};
    engine::QueueRetirement _retirement;
    std::vector<std::shared_ptr<engine::DispatchQueue>> _queues;
};

TEST_F(MediaDecoderLiveTest, RotationSendsOneReadyPerSizeWithThatSizeAtLivePaceUnderLoad)
{
    const auto portrait = test::splitAccessUnits(test::readFile(fixtures->h264Clip(360, 800, 15, 15, 30)));
    const auto landscape = test::splitAccessUnits(test::readFile(fixtures->h264Clip(800, 360, 15, 15, 30)));
    struct Case {
        bool configApart; // the parameter sets as a packet of their own, or inside the IDR's unit
        bool loaded;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.configApart ? "parameter sets apart" : "parameter sets with the IDR") +
                     (c.loaded ? ", every other core busy" : ", quiet"));
        std::vector<ByteVector> units = c.configApart ? withConfigApart(portrait) : portrait;
        const std::size_t rotation = units.size();
        for (auto &unit : c.configApart ? withConfigApart(landscape) : landscape)
            units.push_back(std::move(unit));
        std::optional<CpuLoad> load;
        if (c.loaded)
            load.emplace();
        create();
        // A 15 fps stream sent at its pace, one unit every 67 ms with
        // matching times, as the phone sends them; the rotation's first
        // frames arrive while portrait ones wait in the clock's head start.
        const auto start = Clock::now();
        std::int64_t ptsUs = 0;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const bool configOnly = c.configApart && (i == 0 || i == rotation);
            if (!configOnly)
                ptsUs += 66'667;
            runLoopUntil(start + std::chrono::microseconds(ptsUs));
            app.decodeVideo(units[i], ptsUs);
        }
        ASSERT_TRUE(waitUntil([&] { return consumed && consumed->width() == 800; }, 20s))
            << ::testing::PrintToString(app.eventNames());
        ASSERT_TRUE(waitUntil([&] { return plugin->videoDecoder()->pendingAccessUnits() == 0; }));
        test::drainEvents();

        // One "ready" per size, each with its own size: the portrait pictures
        // still waiting when the landscape parameter sets came say nothing.
        EXPECT_EQ(readySizes(app), (std::vector<Size>{Size(360, 800), Size(800, 360)}))
            << ::testing::PrintToString(app.eventNames());
        EXPECT_EQ(app.count("waitingForKeyframe"), 2);
        // The landscape IDR is decoded and followed at once: no unit waits
        // for another IDR behind the backlog gate.
        EXPECT_EQ(plugin->videoDecoder()->refusedAccessUnits(), 0u);
        EXPECT_EQ(consumed->width(), 800);
        EXPECT_EQ(consumed->height(), 360);
        EXPECT_EQ(app.count("error"), 0);
        ASSERT_TRUE(app.call("dispose").isSuccess());
        app.clear();
        consumed.reset();
    }
}

TEST_F(MediaDecoderLiveTest, StopOrResetEndsEveryPresentationOfTheOldStream)
{
    const auto old = test::splitAccessUnits(test::readFile(fixtures->h264Clip(320, 240, 20, 30, 300)));
    const auto next = test::splitAccessUnits(test::readFile(fixtures->h264Clip(640, 360, 2, 30, 300)));
    const std::int64_t textureId = create();
    std::vector<int> widthsSeenAfterStop;
    bool stopped = false;
    QObject::connect(&engine.textures(), &engine::TextureRegistry::frameAvailable, [&](qint64 id) {
        if (auto frame = engine.textures().source(id)->copyPixelBuffer(); frame && stopped)
            widthsSeenAfterStop.push_back(frame->width());
    });

    struct Case {
        const char *method;
        std::size_t unitsInFlight;
    };
    for (const Case c : {Case{"stop", 1}, Case{"stop", 4}, Case{"reset", 6}, Case{"stop", 12}, Case{"reset", 20}}) {
        SCOPED_TRACE(std::string(c.method) + " after " + std::to_string(c.unitsInFlight));
        ASSERT_TRUE(app.call("play").isSuccess());
        stopped = false;
        widthsSeenAfterStop.clear();
        // Frames of the old stream are decoded and wait for their time (the
        // head start and their distance in time) when the stop comes.
        const auto start = Clock::now();
        for (std::size_t i = 0; i < c.unitsInFlight; ++i) {
            ASSERT_TRUE(waitUntil([&] { return plugin->videoDecoder()->pendingAccessUnits() < 5; }));
            app.decodeVideo(old[i], static_cast<std::int64_t>(i) * 33'333);
        }
        const auto lastOldDue = start + 100ms + std::chrono::microseconds(33'333 * c.unitsInFlight) + 100ms;
        ASSERT_TRUE(app.call(c.method).isSuccess());
        stopped = true;
        app.clear();
        EXPECT_EQ(latestPts(textureId), -1);

        // The next stream; by the time its frame shows and every old frame's
        // time has passed, nothing of the old stream may have come.
        app.decodeVideo(next[0], 10'000'000);
        ASSERT_TRUE(app.waitForEvent("ready"));
        runLoopUntil(lastOldDue);
        test::drainEvents();
        EXPECT_EQ(app.eventNames(), (std::vector<std::string>{"waitingForKeyframe", "ready"}));
        EXPECT_EQ(readySizes(app).front(), Size(640, 360));
        for (const int width : widthsSeenAfterStop)
            EXPECT_EQ(width, 640);
        EXPECT_EQ(latestPts(textureId), 10'000'000);
    }
}

TEST_F(MediaDecoderLiveTest, EveryDecodedFrameReachesTheTextureInOrderWithFlatMemoryAtTheGatesPace)
{
    const auto units = test::splitAccessUnits(test::readFile(fixtures->h264Clip(1280, 720, 240, 60, 60)));
    const std::int64_t textureId = create();
    TextureWatch watch(engine.textures().source(textureId));
    const long rssBefore = TextureWatch::rssKiB();

    // As fast as the backlog gate accepts, with times that follow the
    // sending: every frame waits about the clock's head start for its
    // deadline while decoding goes on.
    const auto start = Clock::now();
    std::vector<std::int64_t> sent;
    for (std::size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(waitUntil([&] {
            return plugin->videoDecoder()->pendingAccessUnits() <
                   runner::H264VideoToolboxDecoder::kMaxPendingAccessUnits - 1;
        }));
        const std::int64_t pts = microsecondsSince(start);
        sent.push_back(pts);
        app.decodeVideo(units[i], pts);
        test::drainEvents(); // the call reaches the decoder now
    }
    // Every frame was presented, or dropped for coming out of the decoder
    // past its time where this machine could not keep up with the sending:
    // none was lost otherwise. What the watch saw of them (frames decoded
    // in a burst replace each other within microseconds) came in order.
    const auto texture = std::dynamic_pointer_cast<runner::H264FrameTexture>(engine.textures().source(textureId));
    const auto accounted = [&] { return texture->presentedCount() + plugin->videoDecoder()->latePictures(); };
    ASSERT_TRUE(waitUntil([&] { return accounted() == sent.size(); }, 20s))
        << accounted() << " of " << sent.size() << " frames presented or dropped late";
    watch.stop();
    EXPECT_EQ(accounted(), sent.size());
    const auto seen = watch.seen();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::includes(sent.begin(), sent.end(), seen.begin(), seen.end()));
    const long growthKiB = watch.peakRssKiB() - rssBefore;
    EXPECT_LT(growthKiB, 150 * 1024) << "resident memory grew by " << growthKiB / 1024 << " MiB";
    EXPECT_EQ(app.count("error"), 0);
}

// The frame on the texture keeps the matrix the stream signals, in video
// range (a full-range stream is brought to it), and the screenshot converts
// it with them to the colours ffmpeg gives the stream.
TEST_F(MediaDecoderLiveTest, ScreenshotUsesTheMatrixTheStreamSignals)
{
    struct ColorCase {
        const char *name;
        const char *matrix; // ffmpeg's name
        const char *range;  // "tv" or "pc"
        engine::ColorMatrix expectedMatrix;
    };
    const ColorCase cases[] = {
        {"bt709_video", "bt709", "tv", engine::ColorMatrix::Bt709},
        {"bt601_full", "bt470bg", "pc", engine::ColorMatrix::Bt601},
    };
    for (const ColorCase &color : cases) {
        SCOPED_TRACE(color.name);
        const QString clip = fixtures->path(QStringLiteral("%1.h264").arg(color.name));
        test::runFfmpeg({"-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=640x360:rate=30",
                         "-frames:v",
                         "3",
                         "-vf",
                         QStringLiteral("scale=out_color_matrix=%1:out_range=%2").arg(color.matrix, color.range),
                         "-c:v",
                         "libx264",
                         "-pix_fmt",
                         "yuv420p",
                         "-colorspace",
                         color.matrix,
                         "-color_range",
                         color.range,
                         "-bf",
                         "0",
                         "-bsf:v",
                         "h264_mp4toannexb",
                         "-f",
                         "h264",
                         clip});
        const auto units = test::splitAccessUnits(test::readFile(clip));
        const std::int64_t textureId = create();
        feed(units, 0);
        ASSERT_TRUE(waitUntil([&] { return latestPts(textureId) == 2 * 33'333; }));
        const auto frame = engine.textures().source(textureId)->copyPixelBuffer();
        EXPECT_EQ(frame->colorMatrix(), color.expectedMatrix);
        EXPECT_EQ(frame->colorRange(), engine::ColorRange::Video);

        const QString path = fixtures->path(QStringLiteral("%1.png").arg(color.name));
        ASSERT_TRUE(app.call("captureScreenshot", path.toStdString()).isSuccess());
        const QImage png = QImage(path).convertToFormat(QImage::Format_RGB888);
        ByteVector rgb;
        for (int y = 0; y < png.height(); ++y)
            rgb.insert(rgb.end(), png.constScanLine(y), png.constScanLine(y) + png.width() * 3);
        const double psnr = test::psnr(rgb, fixtures->referenceFrame(clip, 2, 640, 360));
        EXPECT_GE(psnr, 35.0);
        RecordProperty(std::string(color.name) + "_screenshot_psnr_db", std::to_string(psnr));
        ASSERT_TRUE(app.call("dispose").isSuccess());
    }
}

TEST_F(MediaDecoderLiveTest, MainThreadKeepsRunningWhileDisposeAndScreenshotsFinishElsewhere)
{
    // 4K units wait for the decoder when "dispose" comes; the old
    // disposal waited on the main thread until all were decoded.
    const auto units = test::splitAccessUnits(test::readFile(fixtures->h264Clip(3840, 2160, 8, 30, 300)));
    create();
    std::weak_ptr<runner::H264VideoToolboxDecoder> decoder = plugin->videoDecoder();
    QTimer ticker;
    Clock::duration longestGap{};
    auto lastTick = Clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);

    for (std::size_t i = 0; i < 7; ++i)
        app.decodeVideo(units[i], static_cast<std::int64_t>(i) * 33'333);
    // Two wait inside the session and one decodes; the rest wait for room.
    ASSERT_TRUE(waitUntil([&] { return decoder.lock() && decoder.lock()->pendingAccessUnits() >= 3; }));
    lastTick = Clock::now();
    longestGap = {};
    const auto before = Clock::now();
    ASSERT_TRUE(app.call("dispose").isSuccess());
    const auto disposeTook = Clock::now() - before;
    ASSERT_TRUE(waitUntil([&] { return decoder.expired(); }, 20s)); // the slow side has finished
    EXPECT_LT(disposeTook, 50ms);
    EXPECT_LT(longestGap, 50ms) << std::chrono::duration<double, std::milli>(longestGap).count() << " ms";

    // A 4K screenshot converts, encodes and writes off the main thread too.
    create();
    feed(units, 0, 0, 1);
    ASSERT_TRUE(app.waitForEvent("ready"));
    lastTick = Clock::now();
    longestGap = {};
    const auto shot = app.call("captureScreenshot", fixtures->path("4k.png").toStdString());
    ASSERT_TRUE(shot.isSuccess()) << shot.debugString();
    EXPECT_EQ(QImage(fixtures->path("4k.png")).size(), QSize(3840, 2160));
    EXPECT_LT(longestGap, 50ms) << std::chrono::duration<double, std::milli>(longestGap).count() << " ms";
}
