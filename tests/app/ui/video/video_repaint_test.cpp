#include "app/ui/receiver/receiver_view.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/video/video_frame_feed.h"
#include "tests/support/event_loop.h"
#include "tests/support/screen_view_frames.h"
#include "tests/support/screen_view_model.h"

#include <QApplication>
#include <QPaintEvent>

#include <gtest/gtest.h>

#include <map>

namespace palimo::app {
namespace {

// Every widget's paint events, with the region each one painted.
class PaintLog : public QObject {
public:
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }

    std::map<QWidget *, QRegion> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            painted[static_cast<QWidget *>(watched)] += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A new frame of the live video repaints the video's rectangle and nothing
// else of the window: not the screen under it, not the black bars beside it,
// not the layers that do not cover it (the stats panel at the top right).
TEST(VideoRepaint, ANewFrameRepaintsOnlyTheVideosRectangle)
{
    engine::TextureRegistry registry;
    auto source = std::make_shared<test::LatestFrameSource>();
    const std::int64_t id = registry.registerTexture(source);
    QWidget window;
    PlmTheme::dark().applyTo(window);
    window.resize(900, 640);
    auto *view = new ReceiverView(registry, &window, VideoView::Renderer::Raster);
    view->resize(window.size());
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return view->isVisible(); }));

    const ReceiverViewModel model = test::livePortraitModel(id, R"({"latencyMs":38,"fps":60})");
    source->set(std::make_shared<test::SolidPixelBuffer>(1080, 2400, engine::PixelFormat::Nv12, test::kRed601,
                                                         test::kGreen601));
    view->render(model);
    registry.markFrameAvailable(id);
    VideoView &video = view->videoView();
    ASSERT_TRUE(test::waitUntil([&] { return video.feed().framesDrawn() == 1; }));
    // The paints the first frame brought about have run.
    test::drainEvents();

    PaintLog log;
    source->set(std::make_shared<test::SolidPixelBuffer>(1080, 2400, engine::PixelFormat::Nv12, test::kGreen601,
                                                         test::kRed601));
    registry.markFrameAvailable(id);
    ASSERT_TRUE(test::waitUntil([&] { return video.feed().framesDrawn() == 2; }));
    // Any other paint the new frame brought about has run too.
    test::drainEvents();

    // Fit: 288 x 640 in the middle of the 900 x 640 window.
    const QRect videoRect = video.videoRect().toRect();
    ASSERT_EQ(videoRect, QRect(306, 0, 288, 640));
    for (const auto &[widget, region] : log.painted) {
        const QRegion inWindow = region.translated(widget->mapTo(&window, QPoint(0, 0)));
        EXPECT_TRUE(QRegion(videoRect).contains(inWindow.boundingRect()) && inWindow.boundingRect().isValid())
            << widget->metaObject()->className() << " painted " << inWindow.boundingRect().x() << ","
            << inWindow.boundingRect().y() << " " << inWindow.boundingRect().width() << "x"
            << inWindow.boundingRect().height();
        EXPECT_NE(widget, view) << "the screen under the video was painted";
        EXPECT_NE(widget, &window) << "the window was painted";
    }
    EXPECT_FALSE(log.painted.empty());
}

} // namespace
} // namespace palimo::app
