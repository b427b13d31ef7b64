// Streams PLM3 frames of mixed sizes over loopback TLS into an authenticated
// TcpReceiver session and compares the throughput with a plain loop that reads
// and discards on the same kind of TLS socket, in the same run.

#include "app/network/tcp_receiver.h"
#include "app/security/secure_pairing_manager.h"
#include "bench/support/process_figures.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/plm3_blocking_sender.h"
#include "tests/support/plm3_peer.h"
#include "tests/support/plm3_test_identity.h"
#include "tests/support/security_fake_secret_store.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSslServer>
#include <QSslSocket>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <time.h>
#include <vector>

using namespace palimo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *credential = "bench-credential-0123456789abcdefghijklmnopq";

struct Stream {
    QByteArray bytes;
    int frames = 0;
};

/// Frames whose packets are 16 bytes to 1 MiB long, log-uniformly mixed (many
/// small audio-sized ones, some large key-frame-sized ones), at least `minimum` bytes.
Stream makeStream(std::size_t minimum)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<double> exponent(std::log(16.0), std::log(1048576.0));
    Stream stream;
    stream.bytes.reserve(static_cast<qsizetype>(minimum + (2 << 20)));
    QByteArray payload(1 << 20, 'v');
    while (static_cast<std::size_t>(stream.bytes.size()) < minimum) {
        const auto packetSize = static_cast<qsizetype>(std::lround(std::exp(exponent(random))));
        const std::uint8_t type = stream.frames % 3 == 0 ? test::plm3::aacAccessUnit : test::plm3::h264AccessUnit;
        stream.bytes += test::plm3Frame(type, payload.left(packetSize - 16), stream.frames % 30 == 0 ? 1 : 0,
                                        stream.frames * 16666);
        ++stream.frames;
    }
    return stream;
}

void pump(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Figures {
    double wallMBps = 0; // bytes over wall time from the first byte sent to the last one handled
    double cpuMBps = 0;  // bytes over the main thread's CPU time in that run
};

double megabytesPerSecond(std::size_t bytes, Clock::duration elapsed)
{
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

/// The receiver: hello, accept, then the stream; ends when every packet is published.
Figures receiverRun(app::TcpReceiver &receiver, int port, const Stream &stream, int *publishedOut)
{
    int published = 0;
    std::size_t payloadBytes = 0;
    auto subscription = receiver.packetStream().listen([&](const app::MediaPacket &packet) {
        ++published;
        payloadBytes += packet.payload().size();
    });
    std::atomic<Clock::rep> started{0};
    std::atomic<bool> failed{false};
    std::thread sender([&] {
        test::Plm3BlockingSender client;
        nlohmann::ordered_json hello{{"deviceId", "bench-phone"}, {"credential", credential}, {"capabilities", 5}};
        if (!client.connect(static_cast<std::uint16_t>(port)) ||
            !client.writeAll(test::plm3Frame(test::plm3::hello, test::jsonBytes(hello)))) {
            failed = true;
            return;
        }
        const auto accept = client.readFrame();
        if (!accept || accept->at(5) != test::plm3::accept) {
            failed = true;
            return;
        }
        started = Clock::now().time_since_epoch().count();
        if (!client.writeAll(stream.bytes))
            failed = true;
        // Stay connected until the receiver is through.
        while (!failed && published < stream.frames)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client.close();
    });
    const double cpuStart = bench::callingThreadCpuSeconds();
    pump([&] { return failed || published == stream.frames; });
    const auto finished = Clock::now();
    const double cpu = bench::callingThreadCpuSeconds() - cpuStart;
    sender.join();
    subscription.cancel();
    *publishedOut = published;
    if (failed)
        return {};
    const Clock::time_point start{Clock::duration(started.load())};
    const auto bytes = static_cast<std::size_t>(stream.bytes.size());
    return {megabytesPerSecond(bytes, finished - start), bytes / 1e6 / cpu};
}

/// The plain loop: same TLS configuration, every byte read and dropped.
Figures plainRun(const QSslConfiguration &configuration, const Stream &stream)
{
    QSslServer server;
    server.setSslConfiguration(configuration);
    server.listen(QHostAddress::AnyIPv4, 0);
    const auto port = server.serverPort();
    std::size_t received = 0;
    QByteArray sink(1 << 20, Qt::Uninitialized);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
        auto *socket = qobject_cast<QSslSocket *>(server.nextPendingConnection());
        // One frame first, so that both runs start after one round trip.
        socket->write(test::plm3Frame(test::plm3::accept, "{}"));
        // Reads what is there, in the same way the receiver does, and drops it.
        QObject::connect(socket, &QIODevice::readyRead, [&, socket] {
            qint64 available;
            while ((available = std::min<qint64>(socket->bytesAvailable(), sink.size())) > 0) {
                const qint64 read = socket->read(sink.data(), available);
                if (read <= 0)
                    break;
                received += static_cast<std::size_t>(read);
            }
        });
    });
    std::atomic<Clock::rep> started{0};
    std::atomic<bool> failed{false};
    const auto total = static_cast<std::size_t>(stream.bytes.size());
    std::thread sender([&] {
        test::Plm3BlockingSender client;
        if (!client.connect(port) || !client.readFrame()) {
            failed = true;
            return;
        }
        started = Clock::now().time_since_epoch().count();
        if (!client.writeAll(stream.bytes))
            failed = true;
        while (!failed && received < total)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client.close();
    });
    const double cpuStart = bench::callingThreadCpuSeconds();
    pump([&] { return failed || received >= total; });
    const auto finished = Clock::now();
    const double cpu = bench::callingThreadCpuSeconds() - cpuStart;
    sender.join();
    if (failed)
        return {};
    const Clock::time_point start{Clock::duration(started.load())};
    return {megabytesPerSecond(total, finished - start), total / 1e6 / cpu};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("palimo.debug=false"));

    const std::size_t minimum = 200u * 1000 * 1000;
    const Stream stream = makeStream(minimum);
    std::printf("stream: %d frames, %.1f MB, packets of 16 B to 1 MiB\n", stream.frames, stream.bytes.size() / 1e6);

    engine::Engine engine;
    test::FakeSecretStore store(engine.hostMessenger());
    store.secrets["receiver_id"] = "BenchReceiverAbcdefgh234";
    store.secrets["tls_certificate"] = test::testIdentityPem().certificate.toStdString();
    store.secrets["tls_private_key"] = test::testIdentityPem().privateKey.toStdString();
    store.secrets["paired_devices"] = std::string("{\"bench-phone\":\"") + credential + "\"}";
    app::SecurePairingManager pairing(engine.appMessenger());
    test::awaitTask(pairing.initialize());
    const QSslConfiguration configuration = pairing.identity()->securityContext();

    // Rounds alternate the two so that both see the same machine load; the
    // medians are printed, and the main thread's CPU time as a figure that
    // other load on the machine disturbs less.
    std::vector<double> plainWall, receiverWall, plainCpu, receiverCpu;
    const int rounds = 9;
    for (int round = -1; round < rounds; ++round) { // round -1 warms up and is not counted
        const Figures plain = plainRun(configuration, stream);
        app::TcpReceiver receiver(pairing);
        const int port = test::awaitTask(receiver.start());
        int published = 0;
        const Figures received = receiverRun(receiver, port, stream, &published);
        test::awaitTask(receiver.stop());
        if (published != stream.frames) {
            std::printf("round %d: only %d of %d packets published\n", round + 1, published, stream.frames);
            return 1;
        }
        std::printf("%s %d: plain read-and-discard %.0f MB/s (CPU-bound %.0f), TcpReceiver %.0f MB/s (CPU-bound "
                    "%.0f), ratio %.2f (CPU %.2f)\n",
                    round < 0 ? "warm-up" : "round", round + 1, plain.wallMBps, plain.cpuMBps, received.wallMBps,
                    received.cpuMBps, received.wallMBps / plain.wallMBps, received.cpuMBps / plain.cpuMBps);
        if (round < 0)
            continue;
        plainWall.push_back(plain.wallMBps);
        receiverWall.push_back(received.wallMBps);
        plainCpu.push_back(plain.cpuMBps);
        receiverCpu.push_back(received.cpuMBps);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("median wall clock: plain read-and-discard %.0f MB/s, TcpReceiver %.0f MB/s, ratio %.2f\n",
                median(plainWall), median(receiverWall), median(receiverWall) / median(plainWall));
    std::printf("median main-thread CPU: plain read-and-discard %.0f MB/s, TcpReceiver %.0f MB/s, ratio %.2f\n",
                median(plainCpu), median(receiverCpu), median(receiverCpu) / median(plainCpu));
    return 0;
}
