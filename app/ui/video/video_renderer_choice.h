#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace palimo::app {

/// How the live video reaches the screen.
enum class VideoRendererKind {
    /// Planes uploaded as textures, converted by a shader.
    OpenGl,
    /// Frames converted and scaled to the drawn size off the main thread,
    /// then copied into the window by the raster paint engine.
    Raster,
};

/// Whether a GL_RENDERER string names a rasteriser that runs on the CPU
/// (Mesa's llvmpipe, softpipe and swrast): composing the window through it
/// costs more than the raster path.
bool isSoftwareRasteriser(QStringView glRenderer);

/// The renderer for this machine. `forced` is the value of PALIMO_RENDERER:
/// "gl" or "raster" decide (OpenGL only where a context can be made);
/// anything else leaves the choice to `glRenderer`, the GL_RENDERER string of
/// a context this process made (none: no OpenGL): OpenGL on a hardware
/// implementation, raster on a software one or without OpenGL.
VideoRendererKind chooseVideoRenderer(QStringView forced, const std::optional<QString> &glRenderer);

/// The GL_RENDERER string of a context made on this display, or none when no
/// context can be made. Probed once per process, on the main thread.
const std::optional<QString> &openGlRendererString();

/// The choice for this process: PALIMO_RENDERER and the probed renderer.
VideoRendererKind machineVideoRenderer();

} // namespace palimo::app
