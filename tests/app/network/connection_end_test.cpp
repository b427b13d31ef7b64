#include "receiver_fixture.h"

#include <fstream>

#include <unistd.h>

using namespace palimo;
using namespace palimo::test;

namespace {

class ConnectionEnd : public ReceiverFixture {};

struct EndCase {
    const char *name;
    void (*end)(Plm3Peer &);
    bool reportedAsError;
};

// AddressSanitizer keeps freed memory in quarantine, so resident memory says
// nothing about the queue there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTellsTheQueue = false;
#else
constexpr bool kResidentMemoryTellsTheQueue = true;
#endif

/// The resident memory of this process (receiver and test phone), in bytes.
long residentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

TEST_F(ConnectionEnd, AResetIsASocketErrorAndAnOrderlyTlsCloseIsNot)
{
    const EndCase cases[] = {
        {"TLS close, then TCP close", [](Plm3Peer &peer) { peer.close(); }, false},
        {"TCP reset (SO_LINGER 0)", [](Plm3Peer &peer) { peer.reset(); }, true},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        errors.clear();
        connections.clear();
        auto peer = authenticatedPeer();
        c.end(*peer);
        ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("Client disconnected.") == 1; }));
        ASSERT_TRUE(waitUntil([&] { return connections.size() == 2; }));
        EXPECT_FALSE(connections.back());
        drainEvents();
        if (!c.reportedAsError) {
            EXPECT_EQ(log.countStartingWith("Client socket error: "), 0);
            EXPECT_TRUE(errors.empty());
            continue;
        }
        const QString text =
            QStringLiteral("The connection was reset: the TLS stream ended without a close notification");
        EXPECT_TRUE(log.contains("Client socket error: " + text)) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains("PLM3 protocol error: TCP client error: " + text));
        EXPECT_EQ(errors, std::vector<QString>{"TCP client error: " + text});
    }
}

TEST_F(ConnectionEnd, APhoneThatNeverReadsIsCutOffBeforeTheQueueGrowsWithoutBound)
{
    auto peer = authenticatedPeer();
    peer->stopReading();
    const long before = residentBytes();
    const QByteArray payload(1 << 20, 'p');
    int sent = 0;
    // Each ping is answered with a pong of the same size that the phone never takes.
    while (errors.empty() && sent < 160) {
        peer->send(plm3::ping, payload, 0, sent++);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !errors.empty() ||
                       (peer->socket().bytesToWrite() == 0 && peer->socket().encryptedBytesToWrite() == 0);
            },
            std::chrono::seconds(10)));
        drainEvents();
    }
    const long grown = residentBytes() - before;
    std::printf("cut off after %d pings of 1 MiB; resident memory grew by %.1f MiB\n", sent, grown / 1048576.0);
    ASSERT_EQ(errors.size(), 1u);
    const QString text = QStringLiteral("The phone does not take what is sent to it (more than 32 MiB waiting)");
    EXPECT_EQ(errors[0], "TCP client error: " + text);
    EXPECT_TRUE(log.contains("Client socket error: " + text));
    EXPECT_LT(sent, 100);
    if (kResidentMemoryTellsTheQueue) {
        EXPECT_LT(grown, 96L * 1024 * 1024);
    }
    ASSERT_TRUE(waitUntil([&] { return connections.size() == 2; }));
    EXPECT_FALSE(connections.back());
}
