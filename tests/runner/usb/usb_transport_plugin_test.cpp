#include "engine/engine.h"
#include "runner/usb/usb_transport_plugin.h"
#include "tests/support/event_loop.h"
#include "tests/support/usb_channel_probe.h"
#include "tests/support/usb_fake_adb.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>

using namespace palimo;
using engine::MethodResult;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using runner::AdbLocator;
using runner::UsbSettings;
using test::FakeAdb;
using test::UsbChannelProbe;
using Lines = std::vector<std::string>;

namespace {

const char *const kLink = "plm://usb?v=3&id=rcv-1&fp=AB%3ACD&token=tok_1&port=52743";
const QString kPhone = QStringLiteral("R58M123 device usb:1-1 product:a51 model:Galaxy_A51 transport_id:4");

ValueMap startArguments(Value serial, Value port = 40123, Value link = kLink)
{
    return {{"serial", std::move(serial)}, {"listenerPort", std::move(port)}, {"pairingUri", std::move(link)}};
}

QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '));
}

struct UsbChannel : ::testing::Test {
    FakeAdb fake;
    engine::Engine engine;
    std::shared_ptr<runner::UsbTransportPlugin> plugin = runner::UsbTransportPlugin::registerWith(
        engine.registrarFor("UsbTransportPlugin"), AdbLocator(UsbSettings(fake.settingsFile()), {}));
    UsbChannelProbe probe{engine.appMessenger()};

    int callsOf(const QString &word) const
    {
        int count = 0;
        for (const QStringList &call : fake.calls())
            count += call.contains(word) ? 1 : 0;
        return count;
    }
};

} // namespace

TEST_F(UsbChannel, RefusesAStartInTheOrderOfItsChecksWithTheEventFirst)
{
    const std::string tooLong(129, 'a');
    struct Case {
        ValueMap arguments;
        const char *text;
    };
    const char *serialInvalid = "The Android device serial is invalid";
    const char *portInvalid = "The receiver port is invalid";
    const char *linkInvalid = "The USB pairing link is invalid";
    const Case cases[] = {
        {startArguments("", 0, "x"), serialInvalid},
        {startArguments(tooLong), serialInvalid},
        {startArguments("R58 M"), serialInvalid},
        {startArguments("R58/M"), serialInvalid},
        {startArguments("R58M\n"), serialInvalid},
        {startArguments("R58M", 0, "x"), portInvalid},
        {startArguments("R58M", 65536), portInvalid},
        {startArguments("R58M", -1), portInvalid},
        {startArguments("R58M", 40123, "plm://usb?v=3&port=1234&port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb?v=03&port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb?port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb?v&port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb?v=3&port="), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb"), linkInvalid},
        {startArguments("R58M", 40123, "http://usb?v=3&port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "PLM://usb?v=3&port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "plm://USB?v=3&port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "plm://phone?v=3&port=52743"), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb?v=3&port=52743&name=it's"), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb?v=3&port=52743#'"), linkInvalid},
        {startArguments("R58M", 40123, "plm://usb?v=3&port=52743&x=a b"), linkInvalid},
    };
    for (const Case &c : cases) {
        probe.arrivals.clear();
        probe.call("startUsb", c.arguments);
        EXPECT_EQ(probe.arrivals,
                  (Lines{std::string("event error|") + c.text, std::string("reply USB_ERROR|") + c.text}))
            << Value(c.arguments).debugString();
    }
    EXPECT_TRUE(fake.calls().isEmpty()); // refused before adb is asked
}

TEST_F(UsbChannel, AnswersIncompleteArgumentsAtOnceWithoutAnEvent)
{
    const Value cases[] = {
        Value(startArguments("R58M", "40123")),
        Value(startArguments("R58M", 40123.0)),
        Value(ValueMap{{"serial", "R58M"}, {"listenerPort", 40123}}),
        Value(ValueMap{{"listenerPort", 40123}, {"pairingUri", kLink}}),
        Value(startArguments(5)),
        Value("R58M"),
        Value(),
    };
    for (const Value &arguments : cases) {
        probe.arrivals.clear();
        probe.call("startUsb", arguments);
        EXPECT_EQ(probe.arrivals, Lines{"reply ARGUMENT|USB setup arguments are incomplete"})
            << arguments.debugString();
    }
    EXPECT_TRUE(fake.calls().isEmpty());
}

TEST_F(UsbChannel, RefusesPhonesThatAreNotReady)
{
    fake.addDevices({QStringLiteral("R58M123 unauthorized usb:1-1 transport_id:2"),
                     QStringLiteral("OFF1 offline usb:1-2"), QStringLiteral("emulator-5554 device usb:1-3")});
    struct Case {
        const char *serial;
        const char *text;
    };
    const Case cases[] = {
        {"R58M123", "Unlock Android and approve the USB debugging prompt"},
        {"OFF1", "The selected USB device is offline"},
        {"GONE", "The selected USB device is no longer connected"},
        {"emulator-5554", "The selected USB device is no longer connected"},
        {"10.0.0.2:5555", "The selected USB device is no longer connected"},
    };
    for (const Case &c : cases) {
        probe.arrivals.clear();
        probe.call("startUsb", startArguments(c.serial));
        EXPECT_EQ(probe.arrivals,
                  (Lines{std::string("event error|") + c.text, std::string("reply USB_ERROR|") + c.text}));
    }
    EXPECT_EQ(callsOf(QStringLiteral("reverse")), 0);
}

TEST_F(UsbChannel, ListsTheUsbPhonesAsMaps)
{
    fake.addDevices({kPhone, QStringLiteral("B2 unauthorized usb:2-1"), QStringLiteral("emulator-5554 device usb:1")});
    const MethodResult result = probe.call("listUsbDevices", Value("ignored"));
    ASSERT_TRUE(result.isSuccess()) << result.debugString();
    EXPECT_EQ(result.value,
              Value(ValueList{ValueMap{{"serial", "R58M123"}, {"state", "device"}, {"name", "Galaxy A51"}},
                              ValueMap{{"serial", "B2"}, {"state", "unauthorized"}, {"name", "B2"}}}));
    EXPECT_EQ(fake.calls(), QList<QStringList>{words("devices -l")});

    fake.add(QStringLiteral("devices"), {"", "adb: cannot connect to daemon\n", 1});
    probe.arrivals.clear();
    probe.call("listUsbDevices");
    EXPECT_EQ(probe.arrivals,
              (Lines{"event error|adb: cannot connect to daemon", "reply USB_ERROR|adb: cannot connect to daemon"}));
}

TEST_F(UsbChannel, StartInstallsTheTunnelOpensTheAppAndStopRemovesIt)
{
    fake.addDevices({kPhone});
    fake.add(QStringLiteral("reverse-remove"), {"", "error: listener 'tcp:52743' not found\n", 1});
    ASSERT_TRUE(probe.call("startUsb", startArguments("R58M123")).isSuccess());
    ASSERT_GE(probe.arrivals.size(), 2u);
    EXPECT_EQ(probe.arrivals[0], "event tunnelReady|R58M123|USB tunnel ready. Approve screen capture on Android.");
    EXPECT_EQ(probe.arrivals[1], "reply null");

    const QList<QStringList> calls = fake.calls();
    ASSERT_GE(calls.size(), 4);
    EXPECT_EQ(calls[0], words("devices -l"));
    EXPECT_EQ(calls[1], words("-s R58M123 reverse --remove tcp:52743"));
    EXPECT_EQ(calls[2], words("-s R58M123 reverse --no-rebind tcp:52743 tcp:40123"));
    EXPECT_EQ(calls[3], (QStringList{"-s", "R58M123", "shell", "am", "start", "-W", "-a", "android.intent.action.VIEW",
                                     "-d", QStringLiteral("'%1'").arg(kLink), "-n", "palimo_desk/.MainActivity"}));

    probe.arrivals.clear();
    ASSERT_TRUE(probe.call("stopUsb").isSuccess());
    EXPECT_EQ(probe.arrivals, (Lines{"event stopped", "reply null"}));
    EXPECT_EQ(fake.calls().last(), words("-s R58M123 reverse --remove tcp:52743"));

    // The activity is a setting, read at each start.
    QSettings(fake.settingsFile(), QSettings::IniFormat)
        .setValue(QLatin1String(UsbSettings::kCompanionActivityKey), QStringLiteral("org.example.phone/.UsbEntry"));
    ASSERT_TRUE(probe.call("startUsb", startArguments("R58M123", 1)).isSuccess());
    EXPECT_EQ(fake.calls().last().last(), QStringLiteral("org.example.phone/.UsbEntry"));
    EXPECT_TRUE(fake.calls().contains(words("-s R58M123 reverse --no-rebind tcp:52743 tcp:1")));
}

TEST_F(UsbChannel, StartsTheAppOnlyWithAnAndroidComponentNameAsItsActivity)
{
    fake.addDevices({kPhone});
    const std::string refused = "The companion app activity setting (PalimoCompanionActivity) is not an Android "
                                "component name such as com.example.app/.MainActivity";
    struct Case {
        const char *activity;
        bool valid;
    };
    const Case cases[] = {
        {"com.x.y/.Main; reboot", false},
        {"com.x.y/.Main reboot", false},
        {"com.x.y/.Main&&id", false},
        {"com.x.y/$(reboot)", false},
        {"com.x.y/`id`", false},
        {"com.x.y/.Main$Inner", false},
        {"com.x.y/.Main\n", false},
        {"com.x.y/.Main>/sdcard/x", false},
        {"com.x.y", false},
        {"/.Main", false},
        {"com.x.y/", false},
        {"com.x.y/.", false},
        {"com.x.y//.Main", false},
        {"com.x.y/.Main/x", false},
        {"com..y/.Main", false},
        {"com.x./.Main", false},
        {"com.x/.Main.", false},
        {"1com.x/.Main", false},
        {"com.x/..Main", false},
        {"com.\u00e9t\u00e9/.Main", false},
        // The refusals come first: the starts below leave a monitor listing
        // the devices.
        {"com.x.y/.Main", true},
        {"com.x.y/com.x.y.Main", true},
        {"palimo_desk/.MainActivity", true},
        {"com.x_y2/Main", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.activity);
        QSettings(fake.settingsFile(), QSettings::IniFormat)
            .setValue(QLatin1String(UsbSettings::kCompanionActivityKey), QString::fromUtf8(c.activity));
        probe.arrivals.clear();
        const MethodResult result = probe.call("startUsb", startArguments("R58M123"));
        if (c.valid) {
            ASSERT_TRUE(result.isSuccess()) << result.debugString();
            EXPECT_EQ(fake.calls().last().last(), QString::fromUtf8(c.activity));
            continue;
        }
        EXPECT_EQ(probe.arrivals, (Lines{"event error|" + refused, "reply USB_ERROR|" + refused}));
        EXPECT_TRUE(fake.calls().isEmpty()); // refused before adb is asked
    }
    probe.call("stopUsb");
}

TEST_F(UsbChannel, MonitorReportsAnUnplugAndRestoresTheTunnelAfterTheReplug)
{
    fake.addDevices({kPhone});                                    // start
    fake.addDevices({});                                          // tick: unplugged
    fake.addDevices({QStringLiteral("R58M123 offline usb:1-1")}); // tick: still away
    fake.addDevices({kPhone});                                    // tick: back
    ASSERT_TRUE(probe.call("startUsb", startArguments("R58M123", 65535)).isSuccess());
    ASSERT_TRUE(probe.waitForEvents(3, std::chrono::seconds(15)));
    EXPECT_EQ(probe.arrivals,
              (Lines{"event tunnelReady|R58M123|USB tunnel ready. Approve screen capture on Android.", "reply null",
                     "event disconnected|R58M123|USB cable disconnected. Waiting to reconnect…",
                     "event tunnelReady|R58M123|USB tunnel restored."}));
    // Two more ticks with the phone there: no further events, no second launch.
    const int listed = callsOf(QStringLiteral("devices"));
    ASSERT_TRUE(
        test::waitUntil([&] { return callsOf(QStringLiteral("devices")) >= listed + 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(probe.events().size(), 3u);
    EXPECT_EQ(callsOf(QStringLiteral("shell")), 1);
    EXPECT_EQ(callsOf(QStringLiteral("--no-rebind")), 2);
    EXPECT_TRUE(fake.calls().contains(words("-s R58M123 reverse --no-rebind tcp:52743 tcp:65535")));
    probe.call("stopUsb");
}

TEST_F(UsbChannel, MonitorReportsAListingFailureOnceWhileTheTunnelIsReady)
{
    fake.addDevices({kPhone});
    fake.add(QStringLiteral("devices"), {"", "adb: device offline\n", 1});
    ASSERT_TRUE(probe.call("startUsb", startArguments("R58M123")).isSuccess());
    ASSERT_TRUE(probe.waitForEvents(2, std::chrono::seconds(10)));
    EXPECT_EQ(test::describeUsbEvent(probe.events()[1]), "error|R58M123|adb: device offline");
    const int listed = callsOf(QStringLiteral("devices"));
    ASSERT_TRUE(
        test::waitUntil([&] { return callsOf(QStringLiteral("devices")) >= listed + 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(probe.events().size(), 2u);
    probe.call("stopUsb");
}

TEST_F(UsbChannel, StopWithoutAConnectionRunsNoAdbAndStillAnswers)
{
    probe.call("stopUsb");
    probe.call("stopUsb");
    EXPECT_EQ(probe.arrivals, (Lines{"event stopped", "reply null", "event stopped", "reply null"}));
    EXPECT_TRUE(fake.calls().isEmpty());
}

TEST_F(UsbChannel, AnAdbThatHangsIsTerminatedAfterTenSeconds)
{
    fake.add(QStringLiteral("devices"), {"", "", 0, true});
    const auto started = std::chrono::steady_clock::now();
    probe.call("listUsbDevices");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(probe.arrivals, (Lines{"event error|ADB did not respond within 10 seconds",
                                     "reply USB_ERROR|ADB did not respond within 10 seconds"}));
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(13));
    const qint64 pid = fake.hungPid();
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0); // gone and reaped
}

TEST(UsbChannelWithoutAdb, ReportsAdbMissingAfterTheChecksThatNeedNoAdb)
{
    QTemporaryDir empty;
    engine::Engine engine;
    runner::UsbTransportPlugin::registerWith(engine.registrarFor("UsbTransportPlugin"),
                                             AdbLocator(UsbSettings(empty.filePath("settings.ini")), {}));
    qunsetenv("ANDROID_HOME");
    qunsetenv("ANDROID_SDK_ROOT");
    qputenv("HOME", empty.path().toUtf8());
    UsbChannelProbe probe(engine.appMessenger());

    const MethodResult found = probe.call("findAdb");
    EXPECT_TRUE(found.isSuccess() && found.value.isNull());
    probe.arrivals.clear();
    probe.call("startUsb", startArguments("bad serial"));
    probe.call("startUsb", startArguments("R58M"));
    probe.call("listUsbDevices");
    EXPECT_EQ(probe.arrivals, (Lines{"event error|The Android device serial is invalid",
                                     "reply USB_ERROR|The Android device serial is invalid",
                                     "event adbMissing|Android SDK Platform Tools is required for USB.",
                                     "reply ADB_MISSING|Android SDK Platform Tools was not found",
                                     "event adbMissing|Android SDK Platform Tools is required for USB.",
                                     "reply ADB_MISSING|Android SDK Platform Tools was not found"}));
}
