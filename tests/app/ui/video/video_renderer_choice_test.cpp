#include "app/ui/video/video_renderer_choice.h"

#include <gtest/gtest.h>

namespace palimo::app {
namespace {

struct ChoiceCase {
    const char *forced;                   // PALIMO_RENDERER
    std::optional<const char *> renderer; // GL_RENDERER; none: no OpenGL
    VideoRendererKind expected;
};

constexpr auto Gl = VideoRendererKind::OpenGl;
constexpr auto Raster = VideoRendererKind::Raster;

const ChoiceCase kChoices[] = {
    // Software rasterisers compose the whole window on the CPU.
    {"", "llvmpipe (LLVM 15.0.6, 256 bits)", Raster},
    {"", "softpipe", Raster},
    {"", "Mesa swrast", Raster},
    {"", "Software Rasterizer", Raster},
    {"", std::nullopt, Raster},
    // Hardware implementations, also those whose string names LLVM (radeonsi's compiler).
    {"", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Gl},
    {"", "AMD Radeon RX 580 Series (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", Gl},
    {"", "NVIDIA GeForce GTX 1080/PCIe/SSE2", Gl},
    // The setting forces either; OpenGL only where a context exists.
    {"raster", "NVIDIA GeForce GTX 1080/PCIe/SSE2", Raster},
    {"gl", "llvmpipe (LLVM 15.0.6, 256 bits)", Gl},
    {"GL", "llvmpipe (LLVM 15.0.6, 256 bits)", Gl},
    {"gl", std::nullopt, Raster},
    // Anything else leaves the choice to the machine.
    {"vulkan", "llvmpipe (LLVM 15.0.6, 256 bits)", Raster},
    {"vulkan", "NVIDIA GeForce GTX 1080/PCIe/SSE2", Gl},
};

TEST(VideoRendererChoice, RendererStringAndSettingPickThePath)
{
    for (const ChoiceCase &choice : kChoices) {
        const std::optional<QString> renderer =
            choice.renderer ? std::optional<QString>(QString::fromUtf8(*choice.renderer)) : std::nullopt;
        EXPECT_EQ(chooseVideoRenderer(QString::fromUtf8(choice.forced), renderer), choice.expected)
            << "PALIMO_RENDERER=" << choice.forced << " renderer " << (choice.renderer ? *choice.renderer : "none");
    }
}

} // namespace
} // namespace palimo::app
