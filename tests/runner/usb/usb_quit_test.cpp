#include "engine/channel_names.h"
#include "engine/engine.h"
#include "runner/plugin_support/quit_budget.h"
#include "runner/usb/usb_transport_plugin.h"
#include "tests/support/event_loop.h"
#include "tests/support/usb_channel_probe.h"
#include "tests/support/usb_fake_adb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace palimo;

namespace {
const char *const kChildSettings = "PALIMO_USB_QUIT_CHILD_SETTINGS";
const char *const kChildWaitsForHang = "PALIMO_USB_QUIT_CHILD_WAITS_FOR_HANG";
const char *const kChildQuitsDuringInstall = "PALIMO_USB_QUIT_CHILD_QUITS_DURING_INSTALL";
const QString kPhone = QStringLiteral("R58M123 device usb:1-1 model:Pixel");
} // namespace

// Runs only as the child of the tests below: opens a tunnel, then quits the
// application the way the program does, through the main loop, with the
// tunnel's removal as a step of the quit.
TEST(UsbQuit, DISABLED_ChildQuitsWithAnActiveTunnel)
{
    const QString settings = qEnvironmentVariable(kChildSettings);
    ASSERT_FALSE(settings.isEmpty());
    engine::Engine engine;
    auto plugin = runner::UsbTransportPlugin::registerWith(engine.registrarFor("UsbTransportPlugin"),
                                                           runner::AdbLocator(runner::UsbSettings(settings), {}));
    runner::QuitBudget quit;
    quit.add([plugin](runner::QuitTurn turn) { plugin->removeBeforeQuit(std::move(turn)); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quit] { quit.run(); });
    test::UsbChannelProbe probe(engine.appMessenger());
    const engine::ValueMap arguments{
        {"serial", "R58M123"}, {"listenerPort", 40123}, {"pairingUri", "plm://usb?v=3&id=r&fp=f&token=t&port=52743"}};
    const QString folder = QFileInfo(settings).absolutePath();
    if (qEnvironmentVariableIsSet(kChildQuitsDuringInstall)) {
        // Quit while the install is still running on the queue.
        engine::MethodChannel usb(engine.appMessenger(), engine::channels::kUsbTransport);
        usb.invokeMethodWithoutReply("startUsb", arguments);
        QFile events(folder + QStringLiteral("/events.log"));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                events.open(QIODevice::ReadOnly);
                const bool installing = events.readAll().contains("begin reverse-install");
                events.close();
                return installing;
            },
            std::chrono::seconds(10)));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        return;
    }
    const engine::MethodResult started = probe.call("startUsb", arguments);
    ASSERT_TRUE(started.isSuccess()) << started.debugString();
    if (qEnvironmentVariableIsSet(kChildWaitsForHang)) {
        // Quit while a monitor tick waits for an adb that never ends.
        const QString hung = folder + QStringLiteral("/hung.pid");
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(hung); }, std::chrono::seconds(10)));
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

namespace {
// Runs the child test above with `fake` and returns how long the child ran.
std::chrono::milliseconds runChild(const test::FakeAdb &fake, bool waitForHang, bool quitDuringInstall = false)
{
    const auto started = std::chrono::steady_clock::now();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildSettings), fake.settingsFile());
    if (waitForHang)
        environment.insert(QString::fromLatin1(kChildWaitsForHang), QStringLiteral("1"));
    if (quitDuringInstall)
        environment.insert(QString::fromLatin1(kChildQuitsDuringInstall), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=UsbQuit.DISABLED_ChildQuitsWithAnActiveTunnel")});
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}
} // namespace

TEST(UsbQuit, QuittingWithAnActiveTunnelRemovesItBeforeTheProcessExits)
{
    test::FakeAdb fake;
    fake.addDevices({kPhone});
    runChild(fake, false);

    const QList<QStringList> calls = fake.calls();
    ASSERT_FALSE(calls.isEmpty());
    const QStringList removal{"-s", "R58M123", "reverse", "--remove", "tcp:52743"};
    EXPECT_EQ(calls.last(), removal);   // the last thing adb was asked
    EXPECT_EQ(calls.count(removal), 2); // before the install, and at quit
    EXPECT_EQ(calls.count(QStringList{"-s", "R58M123", "reverse", "--no-rebind", "tcp:52743", "tcp:40123"}), 1);
}

TEST(UsbQuit, AnAdbCommandStillRunningDoesNotHoldUpTheExit)
{
    test::FakeAdb fake;
    fake.addDevices({kPhone});
    fake.add(QStringLiteral("devices"), {"", "", 0, true});
    const auto ran = runChild(fake, true);
    // The tick's adb alone would take the runner's 10 seconds.
    EXPECT_LT(ran, std::chrono::seconds(8));
    EXPECT_EQ(fake.calls().last(), (QStringList{"-s", "R58M123", "reverse", "--remove", "tcp:52743"}));
    const qint64 hung = fake.hungPid();
    ASSERT_GT(hung, 0);
    EXPECT_NE(::kill(static_cast<pid_t>(hung), 0), 0);
}

TEST(UsbQuit, TheRemovalAtQuitComesAfterAnInstallStillRunning)
{
    test::FakeAdb fake;
    fake.addDevices({kPhone});
    fake.add(QStringLiteral("reverse-install"), {.delaySeconds = 3});
    runChild(fake, false, true);

    // Whatever adb did for the install has ended before the removal begins.
    const QStringList events = fake.events();
    const qsizetype removal = events.lastIndexOf(QStringLiteral("begin reverse-remove"));
    const qsizetype install = events.indexOf(QStringLiteral("begin reverse-install"));
    ASSERT_GE(install, 0) << events.join(", ").toStdString();
    ASSERT_GT(removal, install) << events.join(", ").toStdString();
    const QStringList before = events.mid(0, removal);
    EXPECT_EQ(before.count(QStringLiteral("end reverse-install")), 1) << events.join(", ").toStdString();
    EXPECT_EQ(fake.calls().last(), (QStringList{"-s", "R58M123", "reverse", "--remove", "tcp:52743"}));
    EXPECT_EQ(events.last(), QStringLiteral("end reverse-remove"));
}
