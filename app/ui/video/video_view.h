#pragma once

#include "app/ui/video/video_placement.h"
#include "app/ui/video/video_surface.h"
#include "engine/texture_registry.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace palimo::app {

class DrawTrace;
class VideoFrameFeed;

/// The live video: the external texture `textureId` of the engine's registry,
/// drawn on black in one of the three display modes. Each frame notice leads
/// to one draw at the next refresh; the frame is read where the decoder left
/// it. In "actual" mode the unscaled frame can be dragged. With
/// PALIMO_DRAW_TRACE naming a file, the pts and the end of the draw of each
/// frame go there (`DrawTrace`), for measuring the program from outside.
class VideoView : public QWidget {
    Q_OBJECT

public:
    enum class Renderer { Automatic, OpenGl, Raster };

    /// `Automatic` takes the machine's choice (`machineVideoRenderer`: OpenGL
    /// on a hardware GL implementation, raster on a software one or without
    /// OpenGL, PALIMO_RENDERER forcing either); `OpenGl` draws with OpenGL
    /// wherever a context can be made.
    VideoView(engine::TextureRegistry &registry, QWidget *parent = nullptr, Renderer renderer = Renderer::Automatic);
    ~VideoView() override;

    /// The texture and the frame size the decoder reported.
    void setFrame(std::optional<std::int64_t> textureId, QSize frameSize);
    void setDisplayMode(VideoDisplayMode mode);
    VideoDisplayMode displayMode() const { return _placement.mode; }
    QPointF pan() const { return _placement.pan; }
    /// Where the frame lies in the view.
    QRectF videoRect() const;

    bool usesOpenGl() const;
    VideoFrameFeed &feed() { return *_feed; }

    /// Whether this process can make an OpenGL context (probed once).
    static bool openGlAvailable();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();

    std::unique_ptr<VideoFrameFeed> _feed;
    std::unique_ptr<DrawTrace> _trace;
    std::unique_ptr<VideoSurface> _surface;
    VideoPlacement _placement;
    std::optional<QPointF> _dragFrom;
};

} // namespace palimo::app
