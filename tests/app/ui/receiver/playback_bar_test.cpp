#include "app/main/desktop/reduce_motion.h"
#include "app/ui/receiver/more_menu.h"
#include "app/ui/receiver/playback_bar.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "tests/support/event_loop.h"
#include "tests/support/screen_pairing_grab.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gio/gio.h>

#include <gtest/gtest.h>

using namespace palimo;
using palimo::test::waitUntil;

namespace {

/// The video layer below the bar: counts the clicks that reach it.
class VideoStandIn : public QWidget {
public:
    using QWidget::QWidget;
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

struct Bar : ::testing::Test {
    QWidget screen;
    VideoStandIn *video = new VideoStandIn(&screen);

    void SetUp() override
    {
        screen.resize(1000, 600);
        video->setGeometry(screen.rect());
        // The program's own theme and style sheet, as the shell installs them.
        app::PlmTheme::dark().applyTo(screen);
    }

    app::PlaybackBar *makeBar(bool reduceMotion)
    {
        auto *bar = new app::PlaybackBar(reduceMotion, &screen);
        bar->setMoreMenuButton(new app::MoreMenu([] { return app::MoreMenuModel{}; }));
        place(bar);
        screen.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&screen));
        return bar;
    }

    /// Where the screen puts the bar: bottom centre, by its size hint.
    void place(app::PlaybackBar *bar)
    {
        const QSize hint = bar->sizeHint();
        bar->setGeometry((screen.width() - hint.width()) / 2, screen.height() - hint.height(), hint.width(),
                         hint.height());
    }

    /// A real press through the window, found by position as the user's would be.
    void clickAt(QPoint pos) { QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, {}, pos); }
};

app::PlaybackBarModel hidden()
{
    app::PlaybackBarModel model;
    model.controlsVisible = false;
    return model;
}

} // namespace

TEST(PlaybackBarRules, VolumeFigureTooltipsAndRecordLook)
{
    EXPECT_EQ(app::volumeFigure(0.735), "74");
    EXPECT_EQ(app::volumeFigure(0), "0");
    EXPECT_EQ(app::volumeFigure(1), "100");
    EXPECT_EQ(app::muteTooltip(true), "Unmute Mac audio  M");
    EXPECT_EQ(app::muteTooltip(false), "Mute Mac audio  M");
    struct Case {
        bool recording, waiting;
        QString tooltip, icon;
        bool rose;
    };
    for (const Case &c : {Case{false, false, "Start recording", "fiber_manual_record", false},
                          Case{false, true, "Stop recording", "fiber_manual_record", false},
                          Case{true, false, "Stop recording", "stop_circle", true}}) {
        EXPECT_EQ(app::recordTooltip(c.recording, c.waiting), c.tooltip);
        EXPECT_EQ(app::recordIcon(c.recording), c.icon);
        EXPECT_EQ(app::recordShowsActiveColour(c.recording), c.rose);
    }
    EXPECT_EQ(app::transportPillText("usb"), "USB");
    EXPECT_EQ(app::transportPillText("wifi"), "WI-FI");
    EXPECT_EQ(app::transportPillText(""), "WI-FI");
}

TEST_F(Bar, ControlsFollowTheModel)
{
    app::PlaybackBar *bar = makeBar(false);
    struct Case {
        bool playing, muted, hasFrame;
    };
    for (const Case &c : {Case{true, false, true}, Case{false, true, false}}) {
        app::PlaybackBarModel model;
        model.playing = c.playing;
        model.muted = c.muted;
        model.hasFrame = c.hasFrame;
        model.volume = 0.735;
        model.transport = c.playing ? "usb" : "wifi";
        bar->setModel(model);
        EXPECT_EQ(bar->playButton()->isEnabled(), !c.playing);
        EXPECT_EQ(bar->stopButton()->isEnabled(), c.playing);
        EXPECT_EQ(bar->screenshotButton()->isEnabled(), c.hasFrame);
        EXPECT_EQ(bar->muteButton()->toolTip(), app::muteTooltip(c.muted));
        EXPECT_EQ(bar->volumeFigureLabel()->text(), "74");
        EXPECT_EQ(bar->transportPill()->label(), c.playing ? "USB" : "WI-FI");
    }
    EXPECT_EQ(bar->playButton()->toolTip(), "Play live stream  Space");
    EXPECT_EQ(bar->stopButton()->toolTip(), "Stop local playback  Space");
    EXPECT_EQ(bar->screenshotButton()->toolTip(), "Save screenshot");
    EXPECT_EQ(bar->volumeSlider()->width(), 118);
    // The bar follows its parent's size to the bottom centre.
    screen.resize(1100, 700);
    test::drainEvents();
    const QRect card = bar->cardGeometry().translated(bar->pos());
    EXPECT_EQ(card.bottom() + 1, screen.height() - 18);
    EXPECT_LE(std::abs(card.center().x() - screen.width() / 2), 1);
}

TEST_F(Bar, OnlyUserMovesOfTheSliderSetTheVolume)
{
    app::PlaybackBar *bar = makeBar(false);
    std::vector<double> moved;
    QObject::connect(bar, &app::PlaybackBar::volumeMoved, [&](double v) { moved.push_back(v); });
    app::PlaybackBarModel model;
    model.volume = 0.2;
    bar->setModel(model);
    EXPECT_TRUE(moved.empty());
    QTest::keyClick(bar->volumeSlider(), Qt::Key_End);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_DOUBLE_EQ(moved[0], 1.0);
}

TEST_F(Bar, HidingFadesAndSlidesThenLetsClicksThroughToTheVideo)
{
    app::PlaybackBar *bar = makeBar(false);
    test::drainEvents();
    const QRect resting = bar->cardGeometry();
    const QPoint middle = resting.translated(bar->pos()).center();
    clickAt(middle);
    EXPECT_EQ(video->clicks, 0);

    bar->setModel(hidden());
    EXPECT_TRUE(bar->passesPointerThrough());
    clickAt(middle);
    EXPECT_EQ(video->clicks, 1);

    // The fade and the slide start together: once the bar is fading, it has moved.
    ASSERT_TRUE(waitUntil([&] { return bar->opacity() < 1.0; }));
    EXPECT_GT(bar->slide(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return bar->opacity() == 0.0 && bar->slide() == 1.0; }));
    EXPECT_EQ(bar->cardGeometry().top(), resting.top() + qRound(0.45 * resting.height()));

    bar->setModel({});
    EXPECT_FALSE(bar->passesPointerThrough());
    ASSERT_TRUE(waitUntil([&] { return bar->opacity() == 1.0 && bar->slide() == 0.0; }));
    EXPECT_EQ(bar->cardGeometry(), resting);
}

TEST_F(Bar, WithReducedMotionChangesAreImmediate)
{
    app::PlaybackBar *bar = makeBar(true);
    const QRect resting = bar->cardGeometry();
    bar->setModel(hidden());
    EXPECT_EQ(bar->opacity(), 0.0);
    EXPECT_EQ(bar->slide(), 1.0);
    EXPECT_EQ(bar->cardGeometry().top(), resting.top() + qRound(0.45 * resting.height()));
    bar->setModel({});
    EXPECT_EQ(bar->opacity(), 1.0);
    EXPECT_EQ(bar->cardGeometry(), resting);
}

TEST_F(Bar, PointerEnteringAndLeavingTheBarIsReported)
{
    app::PlaybackBar *bar = makeBar(false);
    int entered = 0, left = 0;
    QObject::connect(bar, &app::PlaybackBar::pointerEntered, [&] { ++entered; });
    QObject::connect(bar, &app::PlaybackBar::pointerLeft, [&] { ++left; });
    QTest::mouseMove(screen.windowHandle(), QPoint(20, 20));
    test::drainEvents();
    QTest::mouseMove(screen.windowHandle(), bar->cardGeometry().translated(bar->pos()).center());
    ASSERT_TRUE(waitUntil([&] { return entered == 1; }));
    QTest::mouseMove(screen.windowHandle(), QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return left == 1; }));
}

TEST_F(Bar, ScreenshotOfTheBarAndTheOpenMenu)
{
    app::PlaybackBar *bar = makeBar(false);
    app::PlaybackBarModel model;
    model.volume = 0.73;
    model.hasFrame = true;
    model.recording = true;
    model.transport = "usb";
    bar->setModel(model);
    place(bar);
    test::drainEvents();
    test::saveScreen(test::grabWindow(screen), "playback_bar");

    app::MoreMenuModel menuModel;
    menuModel.qualityPreset = "balanced";
    menuModel.displayMode = "fit";
    menuModel.autoRotate = true;
    menuModel.recordingPathSet = true;
    app::MoreMenu menu([&] { return menuModel; }, &screen);
    menu.move(900, 40);
    menu.show();
    menu.openMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.menu()));
    test::drainEvents();
    test::saveScreen(menu.menu()->grab().toImage(), "more_menu");
    menu.menu()->close();
}

TEST(ReduceMotion, KdeAnimationDurationFactorZeroTurnsAnimationsOff)
{
    QTemporaryDir dir;
    struct Case {
        QString content;
        std::optional<bool> enabled;
    };
    const Case cases[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", false},
        {"[KDE]\nAnimationDurationFactor=0.5\n", true},
        {"[KDE]\nAnimationDurationFactor=1\n", true},
        {"[General]\nColorScheme=Breeze\n", std::nullopt},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath("kdeglobals");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content.toUtf8());
        file.close();
        EXPECT_EQ(app::kdeAnimationsEnabled(path), c.enabled) << c.content.toStdString();
    }
    EXPECT_EQ(app::kdeAnimationsEnabled(dir.filePath("missing")), std::nullopt);
}

TEST(ReduceMotion, GnomeEnableAnimationsFalseTurnsAnimationsOff)
{
    // A private in-memory GSettings backend: the user's desktop stays untouched.
    qputenv("GSETTINGS_BACKEND", "memory");
    if (!app::gnomeAnimationsEnabled())
        GTEST_SKIP() << "org.gnome.desktop.interface is not installed";
    qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/palimo-no-kde");
    EXPECT_EQ(app::gnomeAnimationsEnabled(), true);
    EXPECT_FALSE(app::desktopReducesMotion());
    GSettings *settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_EQ(app::gnomeAnimationsEnabled(), false);
    EXPECT_TRUE(app::desktopReducesMotion());
    g_settings_reset(settings, "enable-animations");
    g_object_unref(settings);
}

TEST(MoreMenuEntries, EntriesFollowTheStateWhenTheMenuOpens)
{
    using Kind = app::MoreMenuEntry::Kind;
    app::MoreMenuModel model;
    model.qualityPreset = "low";
    model.displayMode = "actual";
    model.showStats = true;
    model.alwaysOnTop = false;
    model.autoRotate = true;
    model.connected = false;
    const std::vector<app::MoreMenuEntry> expected = {
        {Kind::Heading, "STREAM QUALITY", "", "", ""},
        {Kind::Choice, "Automatic", "quality:automatic", "", ""},
        {Kind::Choice, "Low", "quality:low", "check", ""},
        {Kind::Choice, "Balanced", "quality:balanced", "", ""},
        {Kind::Choice, "High", "quality:high", "", ""},
        {},
        {Kind::Heading, "DISPLAY", "", "", ""},
        {Kind::Choice, "Fit", "display:fit", "", ""},
        {Kind::Choice, "Fill", "display:fill", "", ""},
        {Kind::Choice, "Actual size", "display:actual", "check", ""},
        {},
        {Kind::Choice, "Stream statistics", "stats", "check", ""},
        {Kind::Choice, "Always on top", "alwaysOnTop", "push_pin", ""},
        {Kind::Choice, "Auto-resize on rotation", "autoRotate", "check", ""},
        {Kind::Choice, "Full screen", "fullscreen", "fullscreen", "F11"},
        {Kind::Choice, "USB connection", "usb", "usb", ""},
        {Kind::Choice, "Paired devices", "devices", "devices", ""},
        {},
        {Kind::Hint, "Play / Stop", "", "", "Space"},
        {Kind::Hint, "Mute", "", "", "M"},
    };
    EXPECT_EQ(app::moreMenuEntries(model), expected);
}

TEST(MoreMenuEntries, RevealAndUsbEntriesAreConditional)
{
    struct Case {
        bool pathSet, recording, connected;
        bool reveal, usb;
    };
    const Case cases[] = {
        {false, false, false, false, true}, // before the first recording, on the pairing card
        {true, true, true, false, false},   // during a running recording
        {true, false, true, true, false},   // after it ended, or while waiting for the key frame
        {true, false, false, true, true},   // a recording ended, the phone gone: the pairing card's menu
    };
    for (const Case &c : cases) {
        app::MoreMenuModel model;
        model.recordingPathSet = c.pathSet;
        model.recording = c.recording;
        model.connected = c.connected;
        bool reveal = false, usb = false;
        for (const auto &e : app::moreMenuEntries(model)) {
            reveal = reveal || e.value == "reveal";
            usb = usb || e.value == "usb";
        }
        EXPECT_EQ(reveal, c.reveal);
        EXPECT_EQ(usb, c.usb);
    }
}

TEST_F(Bar, MenuReportsOpeningChoosingAndClosing)
{
    app::MoreMenu menu([] { return app::MoreMenuModel{.qualityPreset = "automatic", .displayMode = "fit"}; }, &screen);
    menu.show();
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    std::vector<QString> events;
    QObject::connect(&menu, &app::MoreMenu::opened, [&] { events.push_back("opened"); });
    QObject::connect(&menu, &app::MoreMenu::chosen, [&](const QString &v) { events.push_back("chosen " + v); });
    QObject::connect(&menu, &app::MoreMenu::closedWithoutChoice, [&] { events.push_back("closed"); });

    QTest::mouseClick(&menu, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu.menu()->isVisible(); }));
    EXPECT_EQ(menu.menu()->actions().size(), 20);
    QAction *high = nullptr;
    for (QAction *a : menu.menu()->actions())
        if (a->data().toString() == "quality:high")
            high = a;
    ASSERT_TRUE(high);
    QTest::mouseClick(menu.menu(), Qt::LeftButton, {}, menu.menu()->actionGeometry(high).center());
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    test::drainEvents();

    menu.openMenu();
    ASSERT_TRUE(waitUntil([&] { return menu.menu()->isVisible(); }));
    QTest::keyClick(menu.menu(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<QString>{"opened", "chosen quality:high", "opened", "closed"}));
}
