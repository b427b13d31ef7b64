#include "app/network/avahi_dns_sd_registrar.h"
#include "app/network/discovery_service.h"
#include "engine/dispatch_queue.h"
#include "tests/support/avahi_browse.h"
#include "tests/support/event_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/security_await.h"
#include "tests/support/security_qt_printers.h"
#include "tests/support/service_guards.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <cctype>

#include <gtest/gtest.h>

#include <future>

using namespace palimo;
using palimo::test::awaitTask;
using palimo::test::browsedServicesOn;
using palimo::test::LogCapture;

namespace {

const char *kReceiverId = "Ab3dEfGh5JkLmNpQrStUvWx9";

/// Registrar stand-in that records what reaches it.
struct RecordingRegistrar : app::DnsSdRegistrar {
    struct Registration : app::DnsSdRegistration {
        int port;
        explicit Registration(int p) : port(p) {}
    };

    QStringList calls;
    app::TxtEntries lastTxt;
    QString failRegisterWith;
    bool failUnregister = false;

    QCoro::Task<std::shared_ptr<app::DnsSdRegistration>> registerService(QString name, QString type, int port,
                                                                         app::TxtEntries txt) override
    {
        calls << QStringLiteral("register %1 %2 %3").arg(name, type).arg(port);
        lastTxt = txt;
        if (!failRegisterWith.isEmpty())
            throw app::DnsSdError(failRegisterWith.toStdString());
        co_return std::make_shared<Registration>(port);
    }

    QCoro::Task<> unregisterService(std::shared_ptr<app::DnsSdRegistration> registration) override
    {
        calls << QStringLiteral("unregister %1").arg(static_cast<Registration &>(*registration).port);
        if (failUnregister)
            throw app::DnsSdError("unregister refused");
        co_return;
    }
};

/// Asks the daemon on 127.0.0.1:5353 (a unicast, loopback-only query) for the
/// TXT record of `instance` and returns its strings in wire order.
QList<QByteArray> txtOnTheWire(const QByteArray &instance)
{
    QByteArray query = QByteArray::fromHex("beef00000001000000000000");
    for (const QByteArray &label : (instance + "._palimo._tcp.local").split('.')) {
        query += char(label.size()) + label;
    }
    query += QByteArray::fromHex("0000100001");
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    socket.writeDatagram(query, QHostAddress::LocalHost, 5353);
    if (!test::waitUntil([&] { return socket.hasPendingDatagrams(); }, std::chrono::seconds(5)))
        return {};
    QByteArray reply(int(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(reply.data(), reply.size());

    int at = 12;
    auto skipName = [&] {
        while (at < reply.size()) {
            const auto length = quint8(reply[at]);
            if (length == 0) {
                ++at;
                return;
            }
            if ((length & 0xC0) == 0xC0) {
                at += 2;
                return;
            }
            at += 1 + length;
        }
    };
    skipName();
    at += 4; // question type and class
    skipName();
    if (at + 10 > reply.size() || quint8(reply[at + 1]) != 16)
        return {};
    const int length = (quint8(reply[at + 8]) << 8) | quint8(reply[at + 9]);
    at += 10;
    QList<QByteArray> strings;
    for (const int end = at + length; at < end && at < reply.size();) {
        const auto size = quint8(reply[at]);
        strings << reply.mid(at + 1, size);
        at += 1 + size;
    }
    return strings;
}

int unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

TEST(DiscoveryService, RegistersTheServiceWithItsTxtEntriesInOrder)
{
    auto registrar = std::make_shared<RecordingRegistrar>();
    app::DiscoveryService discovery(registrar);
    LogCapture log;
    awaitTask(discovery.startAdvertising(50123, kReceiverId));
    EXPECT_EQ(registrar->calls, QStringList{"register Palimo _palimo._tcp 50123"});
    EXPECT_EQ(registrar->lastTxt, (app::TxtEntries{{"v", "3"}, {"tls", "1"}, {"id", kReceiverId}, {"pair", "1"}}));
    EXPECT_TRUE(discovery.isAdvertising());
    EXPECT_EQ(log.lines(), QStringList{"Advertising started on port 50123"});
}

TEST(DiscoveryService, StartingAgainWithdrawsTheFirstRegistration)
{
    auto registrar = std::make_shared<RecordingRegistrar>();
    app::DiscoveryService discovery(registrar);
    LogCapture log;
    awaitTask(discovery.startAdvertising(1000, kReceiverId));
    awaitTask(discovery.startAdvertising(2000, kReceiverId));
    awaitTask(discovery.stopAdvertising());
    awaitTask(discovery.stopAdvertising());
    EXPECT_EQ(registrar->calls, (QStringList{"register Palimo _palimo._tcp 1000", "unregister 1000",
                                             "register Palimo _palimo._tcp 2000", "unregister 2000"}));
    EXPECT_EQ(log.lines(), (QStringList{"Advertising started on port 1000", "Advertising stopped",
                                        "Advertising started on port 2000", "Advertising stopped"}));
    EXPECT_FALSE(discovery.isAdvertising());
}

TEST(DiscoveryService, StopWithoutRegistrationDoesNothing)
{
    auto registrar = std::make_shared<RecordingRegistrar>();
    app::DiscoveryService discovery(registrar);
    LogCapture log;
    awaitTask(discovery.stopAdvertising());
    EXPECT_TRUE(registrar->calls.isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(DiscoveryService, FailuresAreLoggedOrReachTheCaller)
{
    auto registrar = std::make_shared<RecordingRegistrar>();
    app::DiscoveryService discovery(registrar);
    LogCapture log;
    registrar->failRegisterWith = "Daemon not running";
    EXPECT_NO_THROW(awaitTask(discovery.startAdvertising(1000, kReceiverId)));
    EXPECT_FALSE(discovery.isAdvertising());
    EXPECT_TRUE(discovery.advertisingFailed());
    EXPECT_EQ(log.lines(), QStringList{"Error starting mDNS advertising: Daemon not running"});

    registrar->failRegisterWith.clear();
    awaitTask(discovery.startAdvertising(1000, kReceiverId));
    EXPECT_FALSE(discovery.advertisingFailed());
    registrar->failUnregister = true;
    EXPECT_THROW(awaitTask(discovery.stopAdvertising()), app::DnsSdError);
    EXPECT_TRUE(discovery.isAdvertising());
}

TEST(DiscoveryServiceOnAvahi, BrowsingFindsThePortAndTxtEntriesUntilStopped)
{
    PALIMO_NEED_AVAHI();
    const int port = unusedPort();
    app::DiscoveryService discovery;
    LogCapture log;
    awaitTask(discovery.startAdvertising(port, kReceiverId), std::chrono::seconds(30));
    ASSERT_TRUE(discovery.isAdvertising()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Advertising started on port %1").arg(port)});

    const QStringList found = browsedServicesOn(port);
    ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
    QStringList fields = found[0].split(';');
    fields[3] = test::unescapedName(fields[3]);
    // The name is "Palimo" unless another test's receiver holds it on this host.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Palimo( #\\d+)?$")).match(fields[3]).hasMatch())
        << fields[3].toStdString();
    EXPECT_EQ(fields[4], "_palimo._tcp");
    EXPECT_EQ(fields[5], "local");
    EXPECT_EQ(fields[7], "127.0.0.1");
    // avahi-browse lists TXT strings last to first.
    EXPECT_EQ(fields[9], QStringLiteral("\"pair=1\" \"id=%1\" \"tls=1\" \"v=3\"").arg(kReceiverId));
    EXPECT_EQ(txtOnTheWire(fields[3].toUtf8()),
              (QList<QByteArray>{"v=3", "tls=1", QByteArray("id=") + kReceiverId, "pair=1"}));

    awaitTask(discovery.stopAdvertising(), std::chrono::seconds(30));
    EXPECT_FALSE(discovery.isAdvertising());
    EXPECT_TRUE(log.contains("Advertising stopped"));
    EXPECT_TRUE(test::waitUntil([&] { return browsedServicesOn(port).isEmpty(); }, std::chrono::seconds(10)));
}

TEST(DiscoveryServiceOnAvahi, StartUpGoesOnWithoutADaemon)
{
    if (qEnvironmentVariableIsSet("PALIMO_DISCOVERY_CHILD")) {
        // Child: the system bus address leads nowhere, so no daemon can answer.
        app::DiscoveryService discovery;
        LogCapture log;
        awaitTask(discovery.startAdvertising(4321, kReceiverId), std::chrono::seconds(30));
        for (const QString &line : log.lines())
            std::printf("log: %s\n", qPrintable(line));
        std::printf("advertising: %s\nstart-up went on\n", discovery.isAdvertising() ? "yes" : "no");
        std::fflush(stdout);
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PALIMO_DISCOVERY_CHILD", "1");
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/palimo-no-system-bus");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DiscoveryServiceOnAvahi.StartUpGoesOnWithoutADaemon"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QRegularExpression(QStringLiteral("log: Error starting mDNS advertising: \\S"))))
        << output.toStdString();
    EXPECT_TRUE(output.contains("advertising: no\nstart-up went on\n")) << output.toStdString();
}

TEST(DiscoveryServiceOnAvahi, MainThreadHandsWithdrawalsToTheQueueAndGoesOn)
{
    PALIMO_NEED_AVAHI();
    auto queue = engine::DispatchQueue::create("palimo.dnssd");
    app::AvahiDnsSdRegistrar registrar(queue);
    const int kept = unusedPort();
    const int dropped = unusedPort();
    const auto txt = app::DiscoveryService::txtEntries(kReceiverId);
    auto first = awaitTask(registrar.registerService("Palimo", "_palimo._tcp", kept, txt), std::chrono::seconds(30));
    auto second =
        awaitTask(registrar.registerService("Palimo", "_palimo._tcp", dropped, txt), std::chrono::seconds(30));
    ASSERT_TRUE(test::waitUntil([&] { return browsedServicesOn(dropped).size() == 1; }, std::chrono::seconds(10)));

    // The queue is held busy (a slow daemon, a poll thread slow to join)
    // until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto busyEnded = std::make_shared<std::atomic<bool>>(false);
    queue->async([released, busyEnded] {
        released.wait_for(std::chrono::seconds(30));
        *busyEnded = true;
    });

    second.reset(); // withdraws on the queue
    auto unregistering = registrar.unregisterService(first);
    first.reset();
    // Back here while the queue is still held: the main thread waited for none of it.
    EXPECT_FALSE(*busyEnded) << "the main thread waited for the busy queue";

    // The main loop goes on meanwhile: a timer on it keeps firing.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    EXPECT_TRUE(test::waitUntil([&] { return ticks >= 20; }));
    ticker.stop();
    EXPECT_EQ(browsedServicesOn(dropped).size(), 1u) << "withdrawn before the queue was free";

    release.set_value();
    awaitTask(std::move(unregistering), std::chrono::seconds(30));
    EXPECT_TRUE(
        test::waitUntil([&] { return browsedServicesOn(kept).isEmpty() && browsedServicesOn(dropped).isEmpty(); },
                        std::chrono::seconds(10)));
}
