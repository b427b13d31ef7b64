#include "app/main/channels/usb_transport_controller.h"
#include "app/main/detached_task.h"
#include "app/ui/theme/overlay_dialog.h"
#include "app/ui/theme/plm_status_pill.h"
#include "app/ui/theme/plm_theme.h"
#include "app/ui/usb/usb_setup_dialog.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/screen_pairing_grab.h"
#include "tests/support/screen_state_fake_host.h"
#include "tests/support/security_await.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace palimo;
using palimo::test::waitUntil;

namespace {

engine::Value phones(std::initializer_list<std::pair<const char *, const char *>> list)
{
    engine::ValueList devices;
    for (const auto &[serial, state] : list)
        devices.push_back(engine::ValueMap{{"serial", serial}, {"state", state}, {"name", "Pixel 8"}});
    return devices;
}

struct UsbDialog : ::testing::Test {
    engine::Engine engine;
    test::ScreenStateFakeHost host{engine.hostMessenger()};
    app::UsbTransportController usb{engine.appMessenger()};
    QWidget screen;
    QString link = QStringLiteral("plm://usb?v=3&id=R&fp=F&token=T&port=52743");

    void SetUp() override
    {
        screen.resize(900, 640);
        // The program's own theme and style sheet, as the shell installs them.
        app::PlmTheme::dark().applyTo(screen);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    }

    app::OverlayDialog *open()
    {
        app::UsbSetupHooks hooks{[] { return true; }, [] { return std::optional<int>(40123); },
                                 [this] { return link; }};
        app::runDetached(app::showUsbSetup(&screen, usb, hooks), "usb");
        app::OverlayDialog *dialog = nullptr;
        waitUntil([&] {
            const auto open = app::OverlayDialog::openDialogs(&screen);
            dialog = open.isEmpty() ? nullptr : open.last();
            return dialog != nullptr;
        });
        test::drainEvents();
        return dialog;
    }

    static QString pill(QWidget *dialog) { return dialog->findChild<app::PlmStatusPill *>("usbPill")->label(); }
    static QString body(QWidget *dialog)
    {
        for (auto *l : dialog->findChildren<QLabel *>("usbBody"))
            if (l->isVisible())
                return l->text();
        return {};
    }
    static std::vector<bool> useButtons(QWidget *dialog)
    {
        std::vector<bool> enabled;
        for (auto *b : dialog->findChildren<QPushButton *>("useUsb"))
            if (b->isVisible())
                enabled.push_back(b->isEnabled());
        return enabled;
    }
    static bool visibleButton(QWidget *dialog, const QString &text)
    {
        for (auto *b : dialog->findChildren<QPushButton *>())
            if (b->property("plmText").toString() == text && b->isVisible())
                return true;
        return false;
    }
};

} // namespace

TEST_F(UsbDialog, WithoutAdbItOffersThePlatformToolsAndNoRefresh)
{
    test::awaitTask(usb.initialize());
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(pill(dialog), "PLATFORM TOOLS REQUIRED");
    EXPECT_TRUE(visibleButton(dialog, "Download Platform Tools"));
    EXPECT_TRUE(visibleButton(dialog, "Choose ADB"));
    EXPECT_FALSE(visibleButton(dialog, "Refresh"));
    EXPECT_EQ(host.count("usb_transport listUsbDevices"), 0);
}

TEST_F(UsbDialog, FollowsTheUsbStateAndStartsTheTunnelWithTheLink)
{
    host.replies["usb_transport findAdb"] = engine::MethodResult::success("/usr/bin/adb");
    host.replies["usb_transport listUsbDevices"] =
        engine::MethodResult::success(phones({{"R58M1", "device"}, {"ZX1", "unauthorized"}}));
    test::awaitTask(usb.initialize());
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(pill(dialog), "AUTHORIZATION REQUIRED");
    EXPECT_EQ(body(dialog), "Unlock Android and approve USB debugging.");
    EXPECT_EQ(useButtons(dialog), (std::vector<bool>{true, false}));
    EXPECT_TRUE(visibleButton(dialog, "Refresh"));
    EXPECT_FALSE(visibleButton(dialog, "Stop USB"));
    test::saveScreen(test::grabWindow(screen), "usb_dialog");

    host.onCall = [this](const std::string &name) {
        if (name == "usb_transport startUsb")
            host.sendUsbEvent(
                {{"state", "tunnelReady"}, {"message", "USB tunnel ready. Approve screen capture on Android."}});
    };
    for (auto *b : dialog->findChildren<QPushButton *>("useUsb"))
        if (b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            break;
        }
    ASSERT_TRUE(waitUntil([&] { return usb.state() == "tunnelReady"; }));
    test::drainEvents();
    const auto start = host.argumentsOf("usb_transport startUsb");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0], engine::Value(engine::ValueMap{
                            {"serial", "R58M1"}, {"listenerPort", 40123}, {"pairingUri", link.toStdString()}}));
    EXPECT_EQ(pill(dialog), "USB TUNNEL READY");
    EXPECT_EQ(body(dialog), "USB tunnel ready. Approve screen capture on Android.");
    EXPECT_EQ(useButtons(dialog), (std::vector<bool>{false, false}));
    EXPECT_TRUE(visibleButton(dialog, "Stop USB"));

    host.sendUsbEvent({{"state", "disconnected"}, {"message", "USB cable disconnected. Waiting to reconnect\u2026"}});
    ASSERT_TRUE(waitUntil([&] { return pill(dialog) == "RECONNECTING"; }));
    EXPECT_EQ(useButtons(dialog), (std::vector<bool>{true, false}));
    EXPECT_TRUE(visibleButton(dialog, "Stop USB"));
}

TEST_F(UsbDialog, ReopenedWithTheTunnelUpItShowsTheConnectionAndStopUsb)
{
    host.replies["usb_transport findAdb"] = engine::MethodResult::success("/usr/bin/adb");
    host.replies["usb_transport listUsbDevices"] = engine::MethodResult::success(phones({{"R58M1", "device"}}));
    test::awaitTask(usb.initialize());
    host.sendUsbEvent({{"state", "tunnelReady"}, {"message", "USB tunnel ready. Approve screen capture on Android."}});
    ASSERT_TRUE(waitUntil([&] { return usb.state() == "tunnelReady"; }));

    // Reopened: its refresh lists the phone again and must not hide the tunnel.
    app::OverlayDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(host.count("usb_transport listUsbDevices"), 1);
    EXPECT_EQ(pill(dialog), "USB TUNNEL READY");
    EXPECT_EQ(body(dialog), "USB tunnel ready. Approve screen capture on Android.");
    EXPECT_EQ(useButtons(dialog), (std::vector<bool>{false}));
    EXPECT_TRUE(visibleButton(dialog, "Stop USB"));
    test::saveScreen(test::grabWindow(screen), "usb_dialog_reopened_tunnel_up");
}
