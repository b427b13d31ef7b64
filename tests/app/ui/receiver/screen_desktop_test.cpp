#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/receiver/receiver_screen.h"
#include "app/ui/receiver/receiver_view.h"
#include "app/ui/theme/plm_theme.h"
#include "tests/support/screen_widget_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QTest>

#include <gio/gio.h>

namespace palimo::app {
namespace {

/// The real screen widget, themed with the program's style sheet, over the
/// real state and the fake host, where the desktop around it is what matters:
/// its switch for animations, its file manager and browser, its pointer.
class ScreenOnTheDesktop : public test::ScreenWidgetTest {
protected:
    void startScreen() { showScreen(QSize(900, 640)); }

    PlaybackBar *bar() const { return screen->findChild<PlaybackBar *>(); }

    /// The texts of the snack bars on screen now, as a screen reader reads them
    /// (the label itself breaks paths with zero-width spaces).
    QStringList snackBars() const
    {
        QStringList texts;
        for (QLabel *label : screen->findChildren<QLabel *>(QStringLiteral("PlmSnackBar")))
            texts << label->accessibleName();
        return texts;
    }

    bool snackBarContains(const QString &text) const
    {
        const QStringList shown = snackBars();
        return std::any_of(shown.begin(), shown.end(), [&](const QString &bar) { return bar.contains(text); });
    }

    void writeKdeglobals(const QString &path, const QByteArray &content)
    {
        // Written anew as KDE does: a new file in place of the old.
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        ASSERT_TRUE(file.commit());
    }
};

// A click beside the handle moves the volume by a twentieth, as a desktop
// slider's page step does, not by a thousandth.
TEST_F(ScreenOnTheDesktop, AClickOnTheVolumeTrackMovesItByATwentieth)
{
    startScreen();
    connectPhone();
    ASSERT_NE(bar(), nullptr);
    QSlider *slider = bar()->volumeSlider();
    ASSERT_TRUE(test::waitUntil([&] { return slider->isVisible() && slider->value() == slider->maximum(); }));
    host.clear();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(4, slider->height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return host.count("media_decoder setVolume") > 0; }));
    EXPECT_NEAR(*host.argumentsOf("media_decoder setVolume").front().toDouble(), 0.95, 1e-9);
}

// The desktop's switch is followed while the program runs, in both
// directions: KDE's kdeglobals rewritten, GNOME's key changed.
TEST_F(ScreenOnTheDesktop, ThePlaybackBarFollowsTheDesktopSwitchForAnimationsAsItChanges)
{
    // A private in-memory GSettings backend: the user's desktop stays untouched.
    qputenv("GSETTINGS_BACKEND", "memory");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString kdeglobals = config.filePath("kdeglobals");
    writeKdeglobals(kdeglobals, "[KDE]\nAnimationDurationFactor=1\n");
    startScreen();
    ASSERT_NE(bar(), nullptr);
    EXPECT_FALSE(bar()->reduceMotion());

    writeKdeglobals(kdeglobals, "[KDE]\nAnimationDurationFactor=0\n");
    EXPECT_TRUE(test::waitUntil([&] { return bar()->reduceMotion(); })) << "KDE's switch was not followed";
    writeKdeglobals(kdeglobals, "[KDE]\nAnimationDurationFactor=1\n");
    EXPECT_TRUE(test::waitUntil([&] { return !bar()->reduceMotion(); }));

    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema)
        GTEST_SKIP() << "org.gnome.desktop.interface is not installed; KDE's switch was followed";
    g_settings_schema_unref(schema);
    GSettings *settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(test::waitUntil([&] { return bar()->reduceMotion(); })) << "GNOME's switch was not followed";
    g_settings_set_boolean(settings, "enable-animations", TRUE);
    EXPECT_TRUE(test::waitUntil([&] { return !bar()->reduceMotion(); }));
    g_object_unref(settings);
}

// With nothing on the desktop to show the recording, the window says where it is.
TEST_F(ScreenOnTheDesktop, RevealWithNoFileManagerSaysWhereTheRecordingIs)
{
    startScreen();
    QTemporaryDir folder;
    const QString file = folder.filePath("Palimo_2025-01-01_10-00-00.mp4");
    QFile(file).open(QIODevice::WriteOnly);
    host.sendRecorderEvent({{"event", "finished"}, {"path", file.toStdString()}});
    ASSERT_TRUE(test::waitUntil([&] { return state->session().recorder().path() == file; }));
    host.replies["mac_system reveal"] =
        engine::MethodResult::error("fileManagerUnavailable", "No file manager could show " + file.toStdString(),
                                    engine::Value(file.toStdString()));

    auto *menu = screen->findChild<MoreMenu *>();
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->chosen(QStringLiteral("reveal"));
    ASSERT_TRUE(test::waitUntil([&] { return snackBarContains(file); })) << snackBars().join('\n').toStdString();
    EXPECT_TRUE(snackBarContains(QStringLiteral("Could not open a file manager")));
}

// With no browser, "Download Platform Tools" shows the page's address.
TEST_F(ScreenOnTheDesktop, DownloadPlatformToolsWithNoBrowserShowsTheAddress)
{
    startScreen();
    const std::string page = "https://developer.android.com/tools/releases/platform-tools";
    host.replies["usb_transport openPlatformTools"] =
        engine::MethodResult::error("browserUnavailable", "No web browser could open " + page, engine::Value(page));
    auto *menu = screen->findChild<MoreMenu *>();
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->chosen(QStringLiteral("usb"));
    QPushButton *download = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QPushButton *button : screen->findChildren<QPushButton *>())
            if (button->property("plmText").toString() == QStringLiteral("Download Platform Tools") &&
                button->isVisible())
                download = button;
        return download != nullptr;
    })) << "the USB dialog offers no download (adb is found?)";
    download->click();
    ASSERT_TRUE(test::waitUntil([&] { return snackBarContains(QString::fromStdString(page)); }))
        << snackBars().join('\n').toStdString();
}

} // namespace
} // namespace palimo::app
