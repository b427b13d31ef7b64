#include "engine/engine.h"
#include "runner/usb/usb_transport_plugin.h"
#include "tests/support/event_loop.h"
#include "tests/support/usb_channel_probe.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace palimo;

namespace {

// Local addresses of the sockets listening on `port`, from the kernel's tables
// ("0100007F" is 127.0.0.1 as the kernel writes it).
QStringList listeners(int port)
{
    QStringList addresses;
    const QString wanted = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n').mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A") // LISTEN
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() == 2 && QString::fromLatin1(local[1]) == wanted)
                addresses << QString::fromLatin1(local[0]);
        }
    }
    return addresses;
}

int freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Debian's adb with no phone attached; its server runs on a port of this
// test's own and is stopped at the end.
TEST(RealAdb, ListsNoDeviceAndItsServerListensOnLoopbackOnly)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/adb")))
        GTEST_SKIP() << "Debian's adb package is not installed";
    QTemporaryDir home;
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
    qputenv("HOME", home.path().toUtf8()); // adb keeps its keys there
    qunsetenv("ANDROID_HOME");
    qunsetenv("ANDROID_SDK_ROOT");

    engine::Engine engine;
    runner::UsbTransportPlugin::registerWith(
        engine.registrarFor("UsbTransportPlugin"),
        runner::AdbLocator(runner::UsbSettings(home.filePath(QStringLiteral("settings.ini"))),
                           {QStringLiteral("/usr/bin/adb")}));
    test::UsbChannelProbe probe(engine.appMessenger());
    EXPECT_EQ(probe.call("findAdb").value, engine::Value("/usr/bin/adb"));
    const engine::MethodResult listed = probe.call("listUsbDevices");
    EXPECT_TRUE(listed.isSuccess()) << listed.debugString();
    EXPECT_EQ(listed.value, engine::Value(engine::ValueList{}));

    const QStringList addresses = listeners(port);
    EXPECT_FALSE(addresses.isEmpty());
    for (const QString &address : addresses) {
        EXPECT_TRUE(address == QLatin1String("0100007F") ||
                    address == QLatin1String("00000000000000000000000001000000"))
            << address.toStdString();
    }

    QProcess stop;
    stop.start(QStringLiteral("/usr/bin/adb"), {QStringLiteral("kill-server")});
    EXPECT_TRUE(stop.waitForFinished(10000));
    EXPECT_TRUE(test::waitUntil([&] { return listeners(port).isEmpty(); }, std::chrono::seconds(10)));
}
