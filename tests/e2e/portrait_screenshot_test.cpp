#include "tests/e2e/phone_faults.h"

#include <gtest/gtest.h>

using namespace palimo;
using namespace palimo::test;
using namespace std::chrono_literals;

namespace {

struct PortraitSize {
    int width;
    int height;
};

class PortraitScreenshots : public PhoneFaults, public testing::WithParamInterface<PortraitSize> {};

// glibc keeps large blocks off the heap by default, where a write past their
// end goes unseen; a high mmap threshold puts a whole picture on the heap, so
// an overrun is caught at the next free, and perturbed memory shows it sooner.
TEST_P(PortraitScreenshots, ScreenshotsOfAPortraitStreamWithSoundAreWrittenAndTheProgramGoesOn)
{
    const auto [width, height] = GetParam();
    adjustEnvironment = [](QProcessEnvironment &environment) {
        environment.insert("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432:glibc.malloc.perturb=165");
    };
    const QString folder = folderPath("pictures");
    Plm3Peer phone;
    startWithPhone(phone, "e2e-portrait-phone");
    recordInto(folder);
    const QString clip = solidClip(media, width, height);
    streamAudio(phone);
    streamVideo(phone, clip);
    ASSERT_TRUE(waitUntil([&] { return shareOf(grab(), kClipColour) > 0.5; }, 20s))
        << "no picture: " << saveScreen(grab(), "e2e_portrait_screenshot_none").toStdString();

    for (int shot = 0; shot < 3; ++shot) {
        streamVideo(phone, clip);
        QStringList written;
        clickScreenshot(kClipColour, [&] {
            written = QDir(folder).entryList({"Palimo_*.png"}, QDir::Files);
            return !written.isEmpty() || desk.state() == QProcess::NotRunning;
        });
        ASSERT_EQ(desk.state(), QProcess::Running) << "the program ended while taking screenshot " << shot;
        ASSERT_EQ(written.size(), 1);
        const QString path = QDir(folder).filePath(written.first());
        // The reply comes once the file is committed; give the rename a moment to be seen.
        QImage png;
        ASSERT_TRUE(waitUntil([&] { return png.load(path); }, 5s)) << path.toStdString();
        EXPECT_EQ(png.size(), QSize(width, height));
        EXPECT_TRUE(closeTo(png.pixelColor(width - 1, height - 1), kClipColour, 12))
            << png.pixelColor(width - 1, height - 1).name().toStdString();
        ASSERT_TRUE(QFile::remove(path));
    }
    saveScreen(grab(), QStringLiteral("e2e_portrait_screenshot_%1x%2").arg(width).arg(height));
    // A second after the last screenshot the program is still there and ends cleanly.
    ASSERT_FALSE(waitUntil([&] { return desk.state() == QProcess::NotRunning; }, 1s));
    closeAndExpectCleanEnd(phone);
}

INSTANTIATE_TEST_SUITE_P(Phones, PortraitScreenshots,
                         testing::Values(PortraitSize{540, 1200}, PortraitSize{1080, 2400}),
                         [](const testing::TestParamInfo<PortraitSize> &info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
