#include "receiver_fixture.h"

using namespace palimo;
using namespace palimo::test;

namespace {

class ConnectionEnd : public ReceiverFixture {};

struct EndCase {
    const char *name;
    void (*end)(Plm3Peer &);
    bool reportedAsError;
};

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
