#include "video_renderer_choice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace palimo::app {

Q_LOGGING_CATEGORY(lcVideoRenderer, "palimo.video.renderer")

bool isSoftwareRasteriser(QStringView glRenderer)
{
    for (const char *name : {"llvmpipe", "softpipe", "swrast"}) {
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    // Mesa's classic swrast calls itself this.
    return glRenderer.contains(QLatin1String("Software Rasterizer"), Qt::CaseInsensitive);
}

VideoRendererKind chooseVideoRenderer(QStringView forced, const std::optional<QString> &glRenderer)
{
    if (!glRenderer)
        return VideoRendererKind::Raster;
    if (forced.compare(QLatin1String("raster"), Qt::CaseInsensitive) == 0)
        return VideoRendererKind::Raster;
    if (forced.compare(QLatin1String("gl"), Qt::CaseInsensitive) == 0)
        return VideoRendererKind::OpenGl;
    return isSoftwareRasteriser(*glRenderer) ? VideoRendererKind::Raster : VideoRendererKind::OpenGl;
}

namespace {

std::optional<QString> probeOpenGlRenderer()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return std::nullopt;
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromUtf8(name) : QString();
    context.doneCurrent();
    return renderer;
}

} // namespace

const std::optional<QString> &openGlRendererString()
{
    static const std::optional<QString> renderer = probeOpenGlRenderer();
    return renderer;
}

VideoRendererKind machineVideoRenderer()
{
    const QString forced = qEnvironmentVariable("PALIMO_RENDERER");
    const auto &renderer = openGlRendererString();
    const VideoRendererKind kind = chooseVideoRenderer(forced, renderer);
    static bool told = false;
    if (!told) {
        told = true;
        qCInfo(lcVideoRenderer, "Video renderer: %s (OpenGL: %s%s)",
               kind == VideoRendererKind::OpenGl ? "OpenGL" : "raster", renderer ? qPrintable(*renderer) : "none",
               forced.isEmpty() ? "" : qPrintable(", PALIMO_RENDERER=" + forced));
    }
    return kind;
}

} // namespace palimo::app
