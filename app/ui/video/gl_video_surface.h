#pragma once

#include "app/ui/video/video_surface.h"
#include "engine/texture_registry.h"

#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <array>
#include <memory>

namespace palimo::app {

/// Draws frames with OpenGL: the planes are uploaded straight from the frame
/// as textures and a shader turns them into RGB with the stream's matrix and
/// range.
class GlVideoSurface final : public QOpenGLWidget, public VideoSurface, protected QOpenGLFunctions {
    Q_OBJECT

public:
    GlVideoSurface(VideoFrameFeed &feed, QWidget *parent = nullptr);
    ~GlVideoSurface() override;

    QWidget *widget() override { return this; }
    void setPlacement(const VideoPlacement &placement) override;
    bool usesOpenGl() const override { return true; }
    /// Whether each draw waits until the GPU has run it (for the draw trace,
    /// whose times must be those of drawn frames); off, a draw only queues.
    void setFinishEachDraw(bool finish) { _finishEachDraw = finish; }

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void upload(const engine::PixelBuffer &buffer);
    void uploadPlane(int index, int width, int height, unsigned format, const std::uint8_t *data, int rowPixels);
    void releaseTextures();

    VideoFrameFeed &_feed;
    VideoPlacement _placement;
    std::unique_ptr<QOpenGLShaderProgram> _program;
    std::array<unsigned, 3> _textures{};
    std::array<QSize, 3> _textureSizes;
    std::shared_ptr<const engine::PixelBuffer> _uploaded;
    bool _ready = false;
    bool _redTextures = false;
    bool _finishEachDraw = false;
};

} // namespace palimo::app
