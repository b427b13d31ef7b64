#include "app/main/channels/usb_transport_controller.h"
#include "engine/engine.h"
#include "runner/usb/usb_transport_plugin.h"
#include "tests/support/event_loop.h"
#include "tests/support/security_await.h"
#include "tests/support/usb_fake_adb.h"

#include <gtest/gtest.h>

using namespace palimo;
using test::awaitTask;

TEST(UsbClientWithHost, FollowsAUsbConnectionThroughUnplugAndReplug)
{
    const QString phone = QStringLiteral("R58M123 device usb:1-1 model:Galaxy_A51");
    test::FakeAdb fake;
    fake.addDevices({phone}); // refresh
    fake.addDevices({phone}); // start
    fake.addDevices({});      // tick: unplugged
    fake.addDevices({phone}); // tick: back
    engine::Engine engine;
    runner::UsbTransportPlugin::registerWith(engine.registrarFor("UsbTransportPlugin"),
                                             runner::AdbLocator(runner::UsbSettings(fake.settingsFile()), {}));
    app::UsbTransportController usb(engine.appMessenger());
    std::vector<std::string> states;
    usb.addListener([&] {
        const std::string state = usb.state().toStdString();
        if (states.empty() || states.back() != state)
            states.push_back(state);
    });

    awaitTask(usb.initialize());
    EXPECT_EQ(usb.adbPath(), fake.program());
    const QList<app::UsbDevice> devices = awaitTask(usb.refreshDevices());
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.first(),
              app::UsbDevice(QStringLiteral("R58M123"), QStringLiteral("device"), QStringLiteral("Galaxy A51")));

    awaitTask(
        usb.start(QStringLiteral("R58M123"), 40123, QStringLiteral("plm://usb?v=3&id=r&fp=f&token=t&port=52743")));
    EXPECT_EQ(usb.state(), QStringLiteral("tunnelReady"));
    EXPECT_EQ(usb.message(), QStringLiteral("USB tunnel ready. Approve screen capture on Android."));
    ASSERT_TRUE(test::waitUntil([&] { return usb.message() == QStringLiteral("USB tunnel restored."); },
                                std::chrono::seconds(10)));
    awaitTask(usb.stop());
    EXPECT_EQ(states, (std::vector<std::string>{"ready", "deviceReady", "connecting", "tunnelReady", "disconnected",
                                                "tunnelReady", "stopped", "idle"}));
    EXPECT_EQ(fake.calls().last(), QString("-s R58M123 reverse --remove tcp:52743").split(' '));
    usb.dispose();
}
