#include "private_bus.h"

#include "tests/support/event_loop.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace palimo::test {

using namespace std::chrono_literals;

PrivateBus::PrivateBus(const QString &folder, const QStringList &activatable)
{
    const QString services = folder + QStringLiteral("/services");
    QDir().mkpath(services);
    for (const QString &name : activatable)
        EXPECT_TRUE(QFile::copy("/usr/share/dbus-1/services/" + name + ".service",
                                services + QLatin1Char('/') + name + ".service"))
            << name.toStdString();
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "<allow own=\"*\"/></policy><servicedir>%2</servicedir></busconfig>\n")
                   .arg(folder, services)
                   .toUtf8());
    file.close();
    _daemon.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config, "--nofork", "--print-address=1"});
    EXPECT_TRUE(_daemon.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return _daemon.canReadLine(); }, 10s)) << "the bus did not start";
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    _daemon.kill();
    _daemon.waitForFinished(5000);
}

QString PrivateBus::call(const QString &destination, const QString &object, const QStringList &arguments) const
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               QStringList{"--bus=" + _address, "--print-reply", "--dest=" + destination, object} + arguments);
    if (!send.waitForFinished(10000))
        send.kill();
    return QString::fromUtf8(send.readAllStandardOutput());
}

bool PrivateBus::hasOwner(const QString &name) const
{
    return call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                {"org.freedesktop.DBus.NameHasOwner", "string:" + name})
        .contains("boolean true");
}

} // namespace palimo::test
