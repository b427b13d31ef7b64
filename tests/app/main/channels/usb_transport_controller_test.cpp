#include "app/main/channels/usb_transport_controller.h"
#include "engine/channel_names.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_host.h"
#include "tests/support/security_await.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace palimo;
using app::ChannelCallError;
using app::UsbDevice;
using app::UsbTransportController;
using engine::MethodResult;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using test::awaitTask;

namespace {

/// The host's side of the USB channels: answers each method from a script,
/// optionally sending events first.
struct FakeUsbHost {
    explicit FakeUsbHost(engine::BinaryMessenger &host)
        : fake(host, {engine::channels::kUsbTransport}, {engine::channels::kUsbTransportEvents})
    {}

    void answer(const std::string &method, MethodResult result, std::vector<Value> eventsBefore = {})
    {
        fake.answerOnce(engine::channels::kUsbTransport, method, [this, result, eventsBefore](const Value &) {
            for (const Value &event : eventsBefore)
                sendEvent(event);
            return result;
        });
    }

    void sendEvent(Value event) { fake.sendEvent(engine::channels::kUsbTransportEvents, std::move(event)); }
    int listens() const { return fake.listens(engine::channels::kUsbTransportEvents); }
    int cancels() const { return fake.cancels(engine::channels::kUsbTransportEvents); }

    test::FakeHost fake;
};

struct UsbClient : ::testing::Test {
    engine::Engine engine;
    FakeUsbHost host{engine.hostMessenger()};
    UsbTransportController usb{engine.appMessenger()};
    int notified = 0;

    void SetUp() override
    {
        usb.addListener([this] { ++notified; });
    }

    void initialized()
    {
        host.answer("findAdb", MethodResult::success("/usr/bin/adb"));
        awaitTask(usb.initialize());
        test::drainEvents(); // the subscription reaches the host
    }

    std::string message() const { return usb.message() ? usb.message()->toStdString() : "(null)"; }
};

ValueMap device(const char *serial, const char *state, const char *name = "Phone")
{
    return {{"serial", serial}, {"state", state}, {"name", name}};
}

} // namespace

TEST(UsbDeviceMap, TakesTextFormsAndDefaults)
{
    struct Case {
        ValueMap map;
        const char *serial;
        const char *state;
        const char *name;
        bool authorized;
    };
    const Case cases[] = {
        {device("A1", "device", "Pixel 8"), "A1", "device", "Pixel 8", true},
        {{{"serial", "A1"}, {"name", "Pixel"}}, "A1", "unknown", "Pixel", false},
        {{{"serial", "A1"}, {"state", "unauthorized"}}, "A1", "unauthorized", "Android device", false},
        {{{"serial", Value()}, {"state", Value()}, {"name", Value()}}, "", "unknown", "Android device", false},
        {{{"serial", 42}, {"state", true}, {"name", 2.0}}, "42", "true", "2.0", false},
        {{}, "", "unknown", "Android device", false},
    };
    for (const Case &c : cases) {
        const UsbDevice made = UsbDevice::fromMap(c.map);
        EXPECT_EQ(made.serial().toStdString(), c.serial);
        EXPECT_EQ(made.state().toStdString(), c.state);
        EXPECT_EQ(made.name().toStdString(), c.name);
        EXPECT_EQ(made.authorized(), c.authorized) << c.serial << " " << c.state;
    }
}

TEST_F(UsbClient, InitializeFindsAdbAndSubscribesOnce)
{
    EXPECT_EQ(usb.state(), QStringLiteral("idle"));
    host.answer("findAdb", MethodResult::success("/opt/sdk/platform-tools/adb"));
    awaitTask(usb.initialize());
    EXPECT_EQ(usb.adbPath(), QStringLiteral("/opt/sdk/platform-tools/adb"));
    EXPECT_EQ(usb.state(), QStringLiteral("ready"));
    EXPECT_EQ(notified, 1);

    host.answer("findAdb", MethodResult::success());
    awaitTask(usb.initialize());
    test::drainEvents();
    EXPECT_EQ(usb.adbPath(), std::nullopt);
    EXPECT_EQ(usb.state(), QStringLiteral("adbMissing"));
    EXPECT_EQ(host.fake.calls().size(), 2u);
    EXPECT_EQ(host.listens(), 1);

    host.answer("findAdb", MethodResult::error("BROKEN", "no host"));
    EXPECT_THROW(awaitTask(usb.initialize()), ChannelCallError);
    EXPECT_EQ(usb.state(), QStringLiteral("adbMissing"));
    EXPECT_EQ(notified, 2);
}

TEST_F(UsbClient, RefreshSetsTheStateFromTheList)
{
    struct Case {
        Value reply;
        const char *state;
        int devices;
    };
    const Case cases[] = {
        {ValueList{}, "noDevice", 0},
        {Value(), "noDevice", 0},
        {ValueList{device("A1", "device")}, "deviceReady", 1},
        {ValueList{device("A1", "device"), device("B2", "offline")}, "multipleDevices", 2},
        {ValueList{device("A1", "device"), device("B2", "unauthorized")}, "unauthorized", 2},
        {ValueList{Value("junk"), device("A1", "device"), Value(7)}, "deviceReady", 1},
        {ValueList{ValueMap{{"serial", "A1"}}}, "deviceReady", 1},
    };
    for (const Case &c : cases) {
        host.answer("listUsbDevices", MethodResult::success(c.reply));
        const int before = notified;
        const QList<UsbDevice> listed = awaitTask(usb.refreshDevices());
        EXPECT_EQ(usb.state().toStdString(), c.state) << c.reply.debugString();
        EXPECT_EQ(listed.size(), c.devices);
        EXPECT_EQ(usb.devices(), listed);
        EXPECT_EQ(notified, before + 1);
    }

    host.answer("listUsbDevices", MethodResult::error("ADB_MISSING", "Android SDK Platform Tools was not found"),
                {ValueMap{{"state", "adbMissing"}, {"message", "Android SDK Platform Tools is required for USB."}}});
    initialized();
    EXPECT_THROW(awaitTask(usb.refreshDevices()), ChannelCallError);
    EXPECT_EQ(usb.state(), QStringLiteral("adbMissing")); // from the event that came first
    EXPECT_EQ(message(), "Android SDK Platform Tools is required for USB.");
}

TEST_F(UsbClient, ChooseAdbTakesTheReplyEvenWhenCancelled)
{
    initialized();
    host.answer("chooseAdb", MethodResult::success());
    EXPECT_FALSE(awaitTask(usb.chooseAdb()));
    EXPECT_EQ(usb.adbPath(), std::nullopt);
    EXPECT_EQ(usb.state(), QStringLiteral("adbMissing"));

    host.answer("chooseAdb", MethodResult::success("/home/me/adb"));
    EXPECT_TRUE(awaitTask(usb.chooseAdb()));
    EXPECT_EQ(usb.state(), QStringLiteral("ready"));

    host.answer("chooseAdb", MethodResult::error("ADB_INVALID", "The selected file is not executable"));
    try {
        awaitTask(usb.chooseAdb());
        ADD_FAILURE() << "no failure";
    } catch (const ChannelCallError &error) {
        EXPECT_EQ(error.code(), "ADB_INVALID");
    }
    EXPECT_EQ(usb.adbPath(), QStringLiteral("/home/me/adb"));

    host.answer("openPlatformTools", MethodResult::success());
    EXPECT_TRUE(awaitTask(usb.openPlatformTools()).isSuccess());
}

TEST_F(UsbClient, StartShowsConnectingThenTheHostsEvent)
{
    initialized();
    std::vector<std::string> seen;
    usb.addListener([&] { seen.push_back(usb.state().toStdString() + "|" + message()); });
    host.answer("startUsb", MethodResult::success(),
                {ValueMap{{"state", "tunnelReady"},
                          {"serial", "A1"},
                          {"message", "USB tunnel ready. Approve screen capture on Android."}}});
    awaitTask(usb.start(QStringLiteral("A1"), 40123, QStringLiteral("plm://usb?v=3&port=52743")));
    EXPECT_EQ(seen, (std::vector<std::string>{"connecting|Preparing secure USB tunnel…",
                                              "tunnelReady|USB tunnel ready. Approve screen capture on Android."}));
    EXPECT_EQ(host.fake.calls().back().arguments,
              Value(ValueMap{{"serial", "A1"}, {"listenerPort", 40123}, {"pairingUri", "plm://usb?v=3&port=52743"}}));

    host.answer("startUsb", MethodResult::error("USB_ERROR", "Unlock Android and approve the USB debugging prompt"),
                {ValueMap{{"state", "error"}, {"message", "Unlock Android and approve the USB debugging prompt"}}});
    EXPECT_THROW(awaitTask(usb.start(QStringLiteral("A1"), 40123, QStringLiteral("x"))), ChannelCallError);
    EXPECT_EQ(usb.state(), QStringLiteral("error"));
    EXPECT_EQ(message(), "Unlock Android and approve the USB debugging prompt");

    // A failure without an event leaves what start set.
    host.answer("startUsb", MethodResult::error("ARGUMENT", "USB setup arguments are incomplete"));
    EXPECT_THROW(awaitTask(usb.start(QStringLiteral("A1"), 40123, QStringLiteral("x"))), ChannelCallError);
    EXPECT_EQ(usb.state(), QStringLiteral("connecting"));
    EXPECT_EQ(message(), "Preparing secure USB tunnel…");
}

TEST_F(UsbClient, RefreshKeepsTheStateAndMessageOfAnActiveConnection)
{
    initialized();
    struct Case {
        const char *before;
        const char *after;
    };
    const Case cases[] = {
        {"tunnelReady", "tunnelReady"},   // the tunnel is up: the dialog must offer "Stop USB"
        {"disconnected", "disconnected"}, // waiting for the cable: the same
        {"error", "deviceReady"},         // no active connection: the list decides
        {"stopped", "deviceReady"},
    };
    for (const Case &c : cases) {
        const std::string hostMessage = std::string("host says ") + c.before;
        host.sendEvent(ValueMap{{"state", c.before}, {"message", hostMessage}});
        test::drainEvents();
        ASSERT_EQ(usb.state().toStdString(), c.before);
        host.answer("listUsbDevices", MethodResult::success(ValueList{device("A1", "device", "Pixel 8")}));
        const int before = notified;
        awaitTask(usb.refreshDevices());
        EXPECT_EQ(usb.state().toStdString(), c.after) << c.before;
        EXPECT_EQ(message(), hostMessage) << c.before;
        ASSERT_EQ(usb.devices().size(), 1);
        EXPECT_EQ(usb.devices()[0].name(), QStringLiteral("Pixel 8"));
        EXPECT_EQ(notified, before + 1);
    }
}

TEST_F(UsbClient, EventsReplaceTheMessageAndKeepAStateTheyLack)
{
    initialized();
    struct Case {
        Value event;
        const char *state;
        const char *message;
        bool notifies;
    };
    const Case cases[] = {
        {ValueMap{
             {"state", "disconnected"}, {"serial", "A1"}, {"message", "USB cable disconnected. Waiting to reconnect…"}},
         "disconnected", "USB cable disconnected. Waiting to reconnect…", true},
        {ValueMap{{"message", "still waiting"}}, "disconnected", "still waiting", true},
        {ValueMap{{"state", "stopped"}}, "stopped", "(null)", true},
        {ValueMap{{"state", Value()}, {"message", 5}}, "stopped", "5", true},
        {Value("not a map"), "stopped", "5", false},
        {ValueMap{}, "stopped", "(null)", true},
    };
    for (const Case &c : cases) {
        const int before = notified;
        host.sendEvent(c.event);
        test::drainEvents();
        EXPECT_EQ(usb.state().toStdString(), c.state) << c.event.debugString();
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(notified, before + (c.notifies ? 1 : 0));
    }
}

TEST_F(UsbClient, StopGoesIdleAndNothingIsNotifiedAfterDispose)
{
    initialized();
    host.sendEvent(
        ValueMap{{"state", "tunnelReady"}, {"message", "USB tunnel ready. Approve screen capture on Android."}});
    test::drainEvents();
    host.answer("stopUsb", MethodResult::success(), {ValueMap{{"state", "stopped"}}});
    awaitTask(usb.stop());
    EXPECT_EQ(usb.state(), QStringLiteral("idle"));
    EXPECT_EQ(usb.message(), std::nullopt);

    // Teardown: stop not awaited, dispose at once; the late reply reaches nobody.
    const int before = notified;
    host.answer("stopUsb", MethodResult::success(), {ValueMap{{"state", "stopped"}}});
    auto stopping = usb.stop();
    usb.dispose();
    awaitTask(std::move(stopping));
    host.sendEvent(ValueMap{{"state", "error"}, {"message", "late"}});
    test::drainEvents();
    EXPECT_EQ(notified, before);
    EXPECT_EQ(host.cancels(), 1);
}
