#include "app/ui/video/video_frame_feed.h"
#include "app/ui/video/video_view.h"
#include "engine/dispatch_queue.h"
#include "runner/video/frame_rasterizer.h"
#include "tests/support/colour_match.h"
#include "tests/support/event_loop.h"
#include "tests/support/screen_view_frames.h"
#include "tests/support/screen_view_grab.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <chrono>

#include <gtest/gtest.h>

namespace palimo::app {
namespace {

using test::kGreen601;
using test::kRed601;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlack(0, 0, 0);

struct Probe {
    QPoint at;
    QColor expected;
};

struct ModeCase {
    const char *name;
    VideoDisplayMode mode;
    // Window 640 x 400, frame 160 x 320: red above its middle, green below.
    std::vector<Probe> probes;
};

const ModeCase kModes[] = {
    {"fit",
     VideoDisplayMode::Fit,
     {{{320, 100}, kRed}, {{320, 300}, kGreen}, {{226, 300}, kGreen}, {{212, 200}, kBlack}, {{428, 200}, kBlack}}},
    {"fill", VideoDisplayMode::Fill, {{{4, 4}, kRed}, {{100, 180}, kRed}, {{100, 220}, kGreen}, {{635, 395}, kGreen}}},
    {"actual",
     VideoDisplayMode::Actual,
     {{{246, 50}, kRed}, {{394, 350}, kGreen}, {{232, 200}, kBlack}, {{320, 32}, kBlack}, {{320, 368}, kBlack}}},
};

struct RendererCase {
    const char *name;
    VideoView::Renderer renderer;
    engine::PixelFormat format;
    // The frame comes through the host's texture, which converts it for a
    // raster view at the size it draws at; else from a plain test source.
    bool hostTexture = false;
};

class VideoViewDrawing : public ::testing::TestWithParam<RendererCase> {};

// The host's texture with its rasterizer on a presentation queue of its own.
struct HostTexture {
    explicit HostTexture(engine::TextureRegistry &registry) : registry(registry) { rasterizer->attach(); }

    void present(const engine::PixelBuffer &picture)
    {
        runner::AvFramePtr frame = runner::makeAvFrame();
        frame->width = picture.width();
        frame->height = picture.height();
        frame->format = picture.format() == engine::PixelFormat::Nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
        ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        for (int plane = 0; plane < picture.planeCount(); ++plane) {
            const int rows = plane == 0 ? picture.height() : (picture.height() + 1) / 2;
            for (int row = 0; row < rows; ++row)
                std::memcpy(frame->data[plane] + std::ptrdiff_t(row) * frame->linesize[plane],
                            picture.plane(plane) + std::ptrdiff_t(row) * picture.stride(plane),
                            std::size_t(std::min(frame->linesize[plane], picture.stride(plane))));
        }
        auto buffer = runner::AvFramePixelBuffer::adopting(std::move(frame));
        queue->sync([&] { texture->present(buffer, rasterizer->rasterize(buffer)); });
        registry.markFrameAvailable(id);
    }

    engine::TextureRegistry &registry;
    std::shared_ptr<runner::H264FrameTexture> texture = std::make_shared<runner::H264FrameTexture>();
    std::int64_t id = registry.registerTexture(texture);
    std::shared_ptr<engine::DispatchQueue> queue = engine::DispatchQueue::create("palimo.h264.present");
    std::shared_ptr<runner::FrameRasterizer> rasterizer =
        std::make_shared<runner::FrameRasterizer>(texture, registry, id, queue);
};

TEST_P(VideoViewDrawing, KnownFrameLiesWhereTheModePutsIt)
{
    const RendererCase &param = GetParam();
    if (param.renderer == VideoView::Renderer::OpenGl && !VideoView::openGlAvailable())
        GTEST_SKIP() << "no OpenGL context here";

    engine::TextureRegistry registry;
    auto source = std::make_shared<test::LatestFrameSource>();
    HostTexture host(registry);
    const std::int64_t id = param.hostTexture ? host.id : registry.registerTexture(source);
    VideoView view(registry, nullptr, param.renderer);
    EXPECT_EQ(view.usesOpenGl(), param.renderer == VideoView::Renderer::OpenGl);
    view.resize(640, 400);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.isVisible(); }));

    const test::SolidPixelBuffer picture(160, 320, param.format, kRed601, kGreen601);
    if (param.hostTexture) {
        host.present(picture);
    } else {
        source->set(std::make_shared<test::SolidPixelBuffer>(picture));
        registry.markFrameAvailable(id);
    }
    view.setFrame(id, QSize(160, 320));
    ASSERT_TRUE(test::waitUntil([&] { return view.feed().framesDrawn() == 1; }));

    for (const ModeCase &mode : kModes) {
        view.setDisplayMode(mode.mode);
        QImage grab;
        // The grab shows the new placement once the window was presented again.
        const bool placed = test::waitUntil([&] {
            grab = test::grabWindow(view);
            for (const Probe &probe : mode.probes) {
                if (!test::closeTo(grab.pixelColor(probe.at), probe.expected))
                    return false;
            }
            return true;
        });
        test::saveScreen(grab, QStringLiteral("video_view_%1_%2").arg(param.name, mode.name));
        for (const Probe &probe : mode.probes) {
            EXPECT_TRUE(test::closeTo(grab.pixelColor(probe.at), probe.expected))
                << mode.name << " at " << probe.at.x() << "," << probe.at.y() << " is "
                << grab.pixelColor(probe.at).name().toStdString();
        }
        EXPECT_TRUE(placed) << mode.name;
        if (param.hostTexture) {
            // A raster view draws the host's picture at the size of the
            // video's rectangle; for OpenGL the host converts nothing.
            if (view.usesOpenGl()) {
                EXPECT_EQ(host.texture->copyPixelBuffer()->format(), param.format) << mode.name;
            } else {
                // The host makes the picture of the new size on its own
                // queue; until it is there, the view scales the last one.
                std::shared_ptr<const engine::PixelBuffer> drawn;
                EXPECT_TRUE(test::waitUntil([&] {
                    drawn = host.texture->copyPixelBuffer();
                    return QSizeF(drawn->width(), drawn->height()) == view.videoRect().size();
                })) << mode.name
                    << ": drawn at " << drawn->width() << "x" << drawn->height();
                EXPECT_EQ(drawn->format(), engine::PixelFormat::Bgra) << mode.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, VideoViewDrawing,
    ::testing::Values(RendererCase{"raster_i420", VideoView::Renderer::Raster, engine::PixelFormat::I420},
                      RendererCase{"raster_nv12", VideoView::Renderer::Raster, engine::PixelFormat::Nv12},
                      RendererCase{"raster_host_i420", VideoView::Renderer::Raster, engine::PixelFormat::I420, true},
                      RendererCase{"raster_host_nv12", VideoView::Renderer::Raster, engine::PixelFormat::Nv12, true},
                      RendererCase{"gl_i420", VideoView::Renderer::OpenGl, engine::PixelFormat::I420},
                      RendererCase{"gl_nv12", VideoView::Renderer::OpenGl, engine::PixelFormat::Nv12},
                      RendererCase{"gl_host_nv12", VideoView::Renderer::OpenGl, engine::PixelFormat::Nv12, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VideoViewNotices, EachNoticeDrawsTheLatestFrameOnce)
{
    engine::TextureRegistry registry;
    auto source = std::make_shared<test::LatestFrameSource>();
    const std::int64_t id = registry.registerTexture(source);
    VideoView view(registry);
    int drawsAfterNotice = 0;
    view.feed().setDrawObserver([&](auto) { ++drawsAfterNotice; });
    view.resize(320, 240);
    view.show();
    view.setFrame(id, QSize(64, 64));

    for (int frame = 1; frame <= 3; ++frame) {
        source->set(std::make_shared<test::SolidPixelBuffer>(64, 64, engine::PixelFormat::I420, kRed601, kRed601));
        registry.markFrameAvailable(id);
        ASSERT_TRUE(test::waitUntil([&] { return view.feed().framesDrawn() == std::uint64_t(frame); }));
    }
    EXPECT_EQ(drawsAfterNotice, 3);

    // A notice for another texture draws nothing new.
    const std::int64_t other = registry.registerTexture(std::make_shared<test::LatestFrameSource>());
    registry.markFrameAvailable(other);
    test::drainEvents();
    EXPECT_EQ(drawsAfterNotice, 3);
    EXPECT_EQ(view.feed().framesDrawn(), 3u);
}

TEST(VideoViewPan, ActualModeFrameFollowsTheDrag)
{
    engine::TextureRegistry registry;
    VideoView view(registry, nullptr, VideoView::Renderer::Raster);
    view.resize(640, 400);
    view.setFrame(1, QSize(160, 320));
    view.setDisplayMode(VideoDisplayMode::Actual);
    EXPECT_EQ(view.videoRect(), QRectF(240, 40, 160, 320));

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 200), QPointF(300, 200), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(350, 180), QPointF(350, 180), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(350, 180), QPointF(350, 180), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(view.videoRect(), QRectF(290, 20, 160, 320));

    // Fit ignores the drag.
    view.setDisplayMode(VideoDisplayMode::Fit);
    EXPECT_EQ(view.videoRect(), QRectF(220, 0, 200, 400));
}

// A frame that knows the pts of the access unit it came from.
class TimedFrame final : public engine::PixelBuffer {
public:
    TimedFrame(std::int64_t ptsUs) : _ptsUs(ptsUs), _picture(64, 64, engine::PixelFormat::I420, kRed601, kRed601) {}
    int width() const override { return _picture.width(); }
    int height() const override { return _picture.height(); }
    engine::PixelFormat format() const override { return _picture.format(); }
    int planeCount() const override { return _picture.planeCount(); }
    const std::uint8_t *plane(int index) const override { return _picture.plane(index); }
    int stride(int index) const override { return _picture.stride(index); }
    std::optional<std::int64_t> presentationTimeUs() const override { return _ptsUs; }

private:
    std::int64_t _ptsUs;
    test::SolidPixelBuffer _picture;
};

TEST(VideoViewTrace, TheTraceFileGetsThePtsOfEachDrawnFrameAndTheEndOfItsDraw)
{
    QTemporaryDir folder;
    const QString trace = folder.filePath("trace.txt");
    engine::TextureRegistry registry;
    auto source = std::make_shared<test::LatestFrameSource>();
    const std::int64_t id = registry.registerTexture(source);
    const auto before = std::chrono::steady_clock::now();
    {
        qputenv("PALIMO_DRAW_TRACE", QFile::encodeName(trace));
        VideoView view(registry);
        qunsetenv("PALIMO_DRAW_TRACE");
        view.resize(320, 240);
        view.show();
        view.setFrame(id, QSize(64, 64));
        for (std::int64_t pts : {16'666, 33'333, 50'000}) {
            source->set(std::make_shared<TimedFrame>(pts));
            registry.markFrameAvailable(id);
            const std::uint64_t drawnBefore = view.feed().framesDrawn();
            ASSERT_TRUE(test::waitUntil([&] { return view.feed().framesDrawn() > drawnBefore; }));
        }
        // A frame without a pts is drawn but not traced.
        source->set(std::make_shared<test::SolidPixelBuffer>(64, 64, engine::PixelFormat::I420, kRed601, kRed601));
        registry.markFrameAvailable(id);
        ASSERT_TRUE(test::waitUntil([&] { return view.feed().framesDrawn() == 4; }));
    }
    const auto after = std::chrono::steady_clock::now();
    const auto steadyNs = [](std::chrono::steady_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    };

    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    std::int64_t previous = steadyNs(before);
    const std::int64_t pts[] = {16'666, 33'333, 50'000};
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        ASSERT_EQ(fields.size(), 2) << lines[i].toStdString();
        EXPECT_EQ(fields[0].toLongLong(), pts[i]);
        EXPECT_GE(fields[1].toLongLong(), previous);
        EXPECT_LE(fields[1].toLongLong(), steadyNs(after));
        previous = fields[1].toLongLong();
    }
}

} // namespace
} // namespace palimo::app
