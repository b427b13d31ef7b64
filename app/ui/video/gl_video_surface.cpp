#include "gl_video_surface.h"

#include "app/ui/video/video_frame_feed.h"
#include "app/ui/video/yuv_conversion.h"

#include <QLoggingCategory>
#include <QMatrix3x3>
#include <QOpenGLContext>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_RG
#define GL_RG 0x8227
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RG8
#define GL_RG8 0x822B
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace palimo::app {

Q_LOGGING_CATEGORY(lcGlVideoSurface, "palimo.video.gl")

namespace {

constexpr const char *kVertexShader = R"(
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 coord;
void main() {
    coord = texCoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// format: 0 = NV12 (chroma in luminance + alpha), 1 = three planes, 2 = BGRA.
constexpr const char *kFragmentShader = R"(
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 coord;
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
uniform int format;
uniform bool chromaInGreen;
uniform mat3 yuvToRgb;
uniform vec3 yuvOffset;
void main() {
    if (format == 2) {
        gl_FragColor = vec4(texture2D(planeY, coord).rgb, 1.0);
        return;
    }
    vec3 yuv;
    yuv.x = texture2D(planeY, coord).r;
    if (format == 0) {
        vec4 chroma = texture2D(planeU, coord);
        yuv.y = chroma.r;
        yuv.z = chromaInGreen ? chroma.g : chroma.a;
    } else {
        yuv.y = texture2D(planeU, coord).r;
        yuv.z = texture2D(planeV, coord).r;
    }
    gl_FragColor = vec4(clamp(yuvToRgb * (yuv - yuvOffset), 0.0, 1.0), 1.0);
}
)";

} // namespace

GlVideoSurface::GlVideoSurface(VideoFrameFeed &feed, QWidget *parent) : QOpenGLWidget(parent), _feed(feed)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&_feed, &VideoFrameFeed::frameReady, this, qOverload<>(&QWidget::update));
}

GlVideoSurface::~GlVideoSurface()
{
    if (_ready && context()) {
        makeCurrent();
        releaseTextures();
        _program.reset();
        doneCurrent();
    }
}

void GlVideoSurface::setPlacement(const VideoPlacement &placement)
{
    if (placement.frameSize == _placement.frameSize && placement.mode == _placement.mode &&
        placement.pan == _placement.pan)
        return;
    _placement = placement;
    update();
}

void GlVideoSurface::initializeGL()
{
    initializeOpenGLFunctions();
    _program = std::make_unique<QOpenGLShaderProgram>();
    _program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    _program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    _program->bindAttributeLocation("position", 0);
    _program->bindAttributeLocation("texCoord", 1);
    _ready = _program->link();
    if (!_ready) {
        qCWarning(lcGlVideoSurface, "Video shader failed: %s", qPrintable(_program->log()));
        return;
    }
    const QSurfaceFormat format = context()->format();
    _redTextures = !context()->isOpenGLES() && format.version() >= qMakePair(3, 0);
    glGenTextures(3, _textures.data());
    for (unsigned texture : _textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    _textureSizes = {};
}

void GlVideoSurface::releaseTextures()
{
    glDeleteTextures(3, _textures.data());
    _textures = {};
    _uploaded.reset();
}

void GlVideoSurface::uploadPlane(int index, int width, int height, unsigned format, const std::uint8_t *data,
                                 int rowPixels)
{
    glActiveTexture(GL_TEXTURE0 + index);
    glBindTexture(GL_TEXTURE_2D, _textures[index]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    const QSize size(width, height);
    if (_textureSizes[index] != size) {
        GLint internal = GLint(format);
        if (format == GL_BGRA)
            internal = GL_RGBA;
        else if (format == GL_RED)
            internal = GL_R8;
        else if (format == GL_RG)
            internal = GL_RG8;
        glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, data);
        _textureSizes[index] = size;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, data);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlVideoSurface::upload(const engine::PixelBuffer &buffer)
{
    const int width = buffer.width();
    const int height = buffer.height();
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // One- and two-channel textures where the context has them; the older
    // luminance formats cost a conversion per upload on some drivers.
    const unsigned one = _redTextures ? GL_RED : GL_LUMINANCE;
    const unsigned two = _redTextures ? GL_RG : GL_LUMINANCE_ALPHA;
    switch (buffer.format()) {
    case engine::PixelFormat::Nv12:
        uploadPlane(0, width, height, one, buffer.plane(0), buffer.stride(0));
        uploadPlane(1, chromaWidth, chromaHeight, two, buffer.plane(1), buffer.stride(1) / 2);
        break;
    case engine::PixelFormat::I420:
        uploadPlane(0, width, height, one, buffer.plane(0), buffer.stride(0));
        uploadPlane(1, chromaWidth, chromaHeight, one, buffer.plane(1), buffer.stride(1));
        uploadPlane(2, chromaWidth, chromaHeight, one, buffer.plane(2), buffer.stride(2));
        break;
    case engine::PixelFormat::Bgra:
        uploadPlane(0, width, height, GL_BGRA, buffer.plane(0), buffer.stride(0) / 4);
        break;
    }
    glActiveTexture(GL_TEXTURE0);
}

void GlVideoSurface::paintGL()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::shared_ptr<const engine::PixelBuffer> buffer = _feed.latest();
    if (!_ready || !buffer || buffer->width() <= 0 || buffer->height() <= 0) {
        _feed.drawn(nullptr);
        return;
    }
    if (buffer != _uploaded) {
        upload(*buffer);
        _uploaded = buffer;
    }

    const QSizeF frame =
        _placement.frameSize.isEmpty() ? QSizeF(buffer->width(), buffer->height()) : QSizeF(_placement.frameSize);
    const QRectF target = video_rules::videoRect(_placement.mode, QSizeF(size()), frame, _placement.pan);
    const float w = float(width());
    const float h = float(height());
    const float left = float(target.left()) / w * 2 - 1;
    const float right = float(target.right()) / w * 2 - 1;
    const float top = 1 - float(target.top()) / h * 2;
    const float bottom = 1 - float(target.bottom()) / h * 2;
    const GLfloat positions[] = {left, bottom, right, bottom, left, top, right, top};
    const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};

    const YuvToRgb conversion = yuvToRgb(buffer->color());
    _program->bind();
    _program->setUniformValue("planeY", 0);
    _program->setUniformValue("planeU", 1);
    _program->setUniformValue("planeV", 2);
    const int format = buffer->format() == engine::PixelFormat::Nv12   ? 0
                       : buffer->format() == engine::PixelFormat::I420 ? 1
                                                                       : 2;
    _program->setUniformValue("format", format);
    _program->setUniformValue("chromaInGreen", _redTextures);
    _program->setUniformValue("yuvToRgb", QMatrix3x3(conversion.matrix.data()));
    _program->setUniformValue("yuvOffset", conversion.offset[0], conversion.offset[1], conversion.offset[2]);
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, _textures[i]);
    }
    glActiveTexture(GL_TEXTURE0);
    _program->enableAttributeArray(0);
    _program->enableAttributeArray(1);
    _program->setAttributeArray(0, GL_FLOAT, positions, 2);
    _program->setAttributeArray(1, GL_FLOAT, coords, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    _program->disableAttributeArray(0);
    _program->disableAttributeArray(1);
    _program->release();
    if (_finishEachDraw)
        glFinish();
    _feed.drawn(buffer);
}

} // namespace palimo::app
