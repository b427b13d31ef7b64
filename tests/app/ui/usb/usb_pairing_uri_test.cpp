#include "app/security/secure_pairing_manager.h"
#include "app/ui/theme/plm_widget_kit.h"
#include "app/ui/usb/usb_pairing_uri.h"
#include "app/ui/usb/usb_setup_rules.h"
#include "engine/engine.h"
#include "tests/support/security_await.h"
#include "tests/support/security_fake_secret_store.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace palimo;
using namespace std::chrono_literals;
using palimo::test::awaitTask;

namespace {

struct UsbLink : ::testing::Test {
    using Clock = std::chrono::system_clock;
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    engine::Engine engine;
    test::FakeSecretStore store{engine.hostMessenger()};
    std::unique_ptr<app::SecurePairingManager> pairing;

    void SetUp() override
    {
        store.preloadIdentity();
        app::PairingTiming timing;
        timing.now = [this] { return now; };
        pairing = std::make_unique<app::SecurePairingManager>(engine.appMessenger(), timing);
        awaitTask(pairing->initialize());
    }
};

} // namespace

TEST_F(UsbLink, IsExactlyTheKeysInOrderWithTheCurrentToken)
{
    const QString link = app::usbPairingUri(*pairing);
    const app::TlsIdentity &identity = *pairing->identity();
    EXPECT_EQ(link, "plm://usb?v=3&id=" + identity.receiverId() + "&fp=" + identity.fingerprint() +
                        "&token=" + *pairing->pairingToken() + "&port=52743");
    // What the host checks before it opens the companion app with the link.
    const QUrl url(link);
    const QUrlQuery query(url);
    EXPECT_EQ(url.scheme(), "plm");
    EXPECT_EQ(url.host(), "usb");
    EXPECT_EQ(url.port(), -1);
    EXPECT_EQ(query.queryItemValue("v"), "3");
    EXPECT_EQ(query.queryItemValue("port"), "52743");
    EXPECT_FALSE(query.hasQueryItem("host"));
    EXPECT_FALSE(link.contains(QLatin1Char('\'')));
}

TEST_F(UsbLink, RenewsATokenWithLessThan30SecondsLeft)
{
    struct Case {
        std::chrono::seconds left;
        bool renewed;
    };
    for (const Case c : {Case{20s, true}, Case{0s, true}, Case{-5s, true}, Case{30s, false}, Case{40s, false}}) {
        pairing->rotatePairingQr();
        const QString token = *pairing->pairingToken();
        const auto savedNow = now;
        now = *pairing->expiresAt() - c.left;
        const QString link = app::usbPairingUri(*pairing);
        EXPECT_EQ(*pairing->pairingToken() != token, c.renewed) << c.left.count();
        EXPECT_TRUE(link.endsWith("&token=" + *pairing->pairingToken() + "&port=52743"));
        if (c.renewed) {
            EXPECT_EQ(*pairing->expiresAt(), now + 300s);
        }
        now = savedNow;
    }
}

TEST(UsbSetupRules, PillTextColourAndIconPerState)
{
    using app::kit::kAmber, app::kit::kRose, app::kit::kSky, app::kit::kTeal;
    struct Case {
        std::optional<QString> adb;
        QString state;
        QString text;
        QColor color;
        QString icon;
    };
    const std::optional<QString> adb = QStringLiteral("/usr/bin/adb");
    const Case cases[] = {
        {std::nullopt, "adbMissing", "PLATFORM TOOLS REQUIRED", kRose, "build_circle"},
        {std::nullopt, "unauthorized", "PLATFORM TOOLS REQUIRED", kAmber, "build_circle"},
        {adb, "unauthorized", "AUTHORIZATION REQUIRED", kAmber, "usb"},
        {adb, "noDevice", "NO DEVICE", kSky, "usb"},
        {adb, "tunnelReady", "USB TUNNEL READY", kTeal, "usb"},
        {adb, "disconnected", "RECONNECTING", kAmber, "usb"},
        {adb, "deviceReady", "USB SETUP", kSky, "usb"},
        {adb, "multipleDevices", "USB SETUP", kSky, "usb"},
        {adb, "error", "USB SETUP", kSky, "usb"},
    };
    for (const Case &c : cases) {
        const app::UsbPill pill = app::usbPill(c.adb, c.state);
        EXPECT_EQ(pill.text, c.text) << c.state.toStdString();
        EXPECT_EQ(pill.color, c.color) << c.state.toStdString();
        EXPECT_EQ(pill.icon, c.icon) << c.state.toStdString();
    }
}

TEST(UsbSetupRules, BodyTextIsTheHostMessageElseOnePerState)
{
    const std::pair<QString, QString> cases[] = {
        {"unauthorized", "Unlock Android and approve USB debugging."},
        {"noDevice", "Connect an Android phone with a data-capable USB cable."},
        {"multipleDevices", "Choose the Android device to use."},
        {"tunnelReady", "USB is ready. Continue on Android."},
        {"disconnected", "Cable disconnected. Waiting to reconnect\u2026"},
        {"deviceReady", "Choose a connected Android device."},
        {"ready", "Choose a connected Android device."},
    };
    for (const auto &[state, text] : cases)
        EXPECT_EQ(app::usbBodyText(state, std::nullopt), text) << state.toStdString();
    EXPECT_EQ(app::usbBodyText("tunnelReady", QStringLiteral("USB tunnel ready. Approve screen capture on Android.")),
              "USB tunnel ready. Approve screen capture on Android.");
}

TEST(UsbSetupRules, TileSubtitleAndUseButtonPerDeviceAndUsbState)
{
    const app::UsbDevice phone("R58M123", "device", "Pixel 8");
    const app::UsbDevice locked("ZX1", "unauthorized", "Moto");
    EXPECT_EQ(app::usbDeviceSubtitle(phone), "R58M123");
    EXPECT_EQ(app::usbDeviceSubtitle(locked), "ZX1 \u2014 unauthorized");
    struct Case {
        QString usbState;
        bool phoneEnabled;
    };
    for (const Case &c : {Case{"deviceReady", true}, Case{"multipleDevices", true}, Case{"connecting", false},
                          Case{"tunnelReady", false}, Case{"disconnected", true}, Case{"error", true}}) {
        EXPECT_EQ(app::usbCanUseDevice(phone, c.usbState), c.phoneEnabled) << c.usbState.toStdString();
        EXPECT_FALSE(app::usbCanUseDevice(locked, c.usbState));
    }
    EXPECT_TRUE(app::usbShowsStop("tunnelReady"));
    EXPECT_TRUE(app::usbShowsStop("disconnected"));
    EXPECT_FALSE(app::usbShowsStop("connecting"));
    EXPECT_FALSE(app::usbShowsStop("idle"));
}
