#include "receiver_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>

using namespace palimo;
using namespace palimo::test;

namespace {

class TlsListener : public ReceiverFixture {
public:
    struct Result {
        int exitCode = -1;
        QString output;
    };

    /// Runs `openssl s_client` against the receiver while the event loop serves it.
    Result sClient(const QStringList &options)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-servername",
                              "Palimo.local"};
        process.start("openssl", arguments + options);
        EXPECT_TRUE(process.waitForStarted());
        process.closeWriteChannel(); // ends the session once the handshake is through
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
        return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
    }
};

} // namespace

TEST_F(TlsListener, ListensOnAllIPv4InterfacesOnASystemPort)
{
    EXPECT_NE(port, 0);
    EXPECT_EQ(receiver->localPort(), port);
    EXPECT_TRUE(log.contains(QStringLiteral("Secure PLM3 receiver listening on port %1").arg(port)));
}

TEST_F(TlsListener, NegotiatesPlm3AndAsksForNoClientCertificate)
{
    const Result result = sClient({"-alpn", "plm/3"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("ALPN protocol: plm/3")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("No client certificate CA names sent")) << result.output.toStdString();

    auto peer = connectPeer();
    EXPECT_EQ(peer->negotiatedProtocol(), "plm/3");
}

TEST_F(TlsListener, Tls12IsTheMinimum)
{
    const Result tls12 = sClient({"-tls1_2"});
    EXPECT_EQ(tls12.exitCode, 0) << tls12.output.toStdString();
    EXPECT_TRUE(tls12.output.contains("Protocol  : TLSv1.2")) << tls12.output.toStdString();

    ASSERT_TRUE(waitUntil([&] { return connections.size() == 1; })); // that session came and went (false)
    const int connectedBefore = log.countStartingWith("TLS client connected: ");

    // The client is let to go as low as it can; the server must refuse.
    const Result tls11 = sClient({"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    EXPECT_NE(tls11.exitCode, 0) << tls11.output.toStdString();
    EXPECT_TRUE(tls11.output.contains("alert protocol version")) << tls11.output.toStdString();
    EXPECT_TRUE(tls11.output.contains("Cipher is (NONE)")) << tls11.output.toStdString();
    ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("TCP ServerSocket error: TLS handshake failed: ") > 0; }));
    // The TLS library's own reason.
    EXPECT_EQ(log.countStartingWith("TCP ServerSocket error: TLS handshake failed: Error during SSL handshake: "), 1)
        << log.lines().join('\n').toStdString();

    // A failed handshake never reaches the connection handling, and the
    // listener goes on.
    EXPECT_EQ(log.countStartingWith("TLS client connected: "), connectedBefore);
    EXPECT_EQ(connections.size(), 1u);
    auto peer = connectPeer();
    authenticate(*peer, "paired-phone", pairedCredential);
}

// TLS 1.2 is offered only with an ephemeral elliptic-curve key exchange and an
// AEAD cipher; TLS 1.3 keeps its own suites. The client offers exactly one.
TEST_F(TlsListener, OnlyForwardSecretAeadSuitesAreAcceptedOnTls12)
{
    struct Case {
        const char *why;
        QStringList options;
        /// The suite the session runs with; none: the server refuses the handshake.
        const char *negotiated;
    };
    const auto tls12 = [](const char *cipher) { return QStringList{"-tls1_2", "-cipher", cipher}; };
    const auto tls13 = [](const char *suite) { return QStringList{"-tls1_3", "-ciphersuites", suite}; };
    const Case cases[] = {
        {"RSA key exchange, CBC with SHA-1", tls12("AES128-SHA"), nullptr},
        {"RSA key exchange, GCM", tls12("AES256-GCM-SHA384"), nullptr},
        {"RSA key exchange, GCM", tls12("AES128-GCM-SHA256"), nullptr},
        {"ECDHE, CBC with SHA-1", tls12("ECDHE-RSA-AES128-SHA"), nullptr},
        {"ECDHE, CBC with SHA-384", tls12("ECDHE-RSA-AES256-SHA384"), nullptr},
        {"finite-field DHE, GCM", tls12("DHE-RSA-AES128-GCM-SHA256"), nullptr},
        {"ECDHE, AES-128-GCM", tls12("ECDHE-RSA-AES128-GCM-SHA256"), "ECDHE-RSA-AES128-GCM-SHA256"},
        {"ECDHE, AES-256-GCM", tls12("ECDHE-RSA-AES256-GCM-SHA384"), "ECDHE-RSA-AES256-GCM-SHA384"},
        {"ECDHE, ChaCha20-Poly1305", tls12("ECDHE-RSA-CHACHA20-POLY1305"), "ECDHE-RSA-CHACHA20-POLY1305"},
        {"TLS 1.3", tls13("TLS_AES_128_GCM_SHA256"), "TLS_AES_128_GCM_SHA256"},
        {"TLS 1.3", tls13("TLS_AES_256_GCM_SHA384"), "TLS_AES_256_GCM_SHA384"},
        {"TLS 1.3", tls13("TLS_CHACHA20_POLY1305_SHA256"), "TLS_CHACHA20_POLY1305_SHA256"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": " + c.options.join(' ').toStdString());
        const int failuresBefore = log.countStartingWith("TCP ServerSocket error: TLS handshake failed: ");
        const Result result = sClient(c.options + QStringList{"-alpn", "plm/3"});
        if (c.negotiated) {
            EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
            EXPECT_TRUE(result.output.contains(QStringLiteral("Cipher is ") + c.negotiated))
                << result.output.toStdString();
            EXPECT_TRUE(result.output.contains("ALPN protocol: plm/3")) << result.output.toStdString();
        } else {
            EXPECT_NE(result.exitCode, 0) << result.output.toStdString();
            // Refused by the server, which the client offered only this suite.
            EXPECT_TRUE(result.output.contains("alert handshake failure")) << result.output.toStdString();
            EXPECT_TRUE(result.output.contains("Cipher is (NONE)")) << result.output.toStdString();
            EXPECT_TRUE(waitUntil([&] {
                return log.countStartingWith("TCP ServerSocket error: TLS handshake failed: ") > failuresBefore;
            })) << log.lines().join('\n').toStdString();
        }
    }
    // The refusals never reached the connection handling, and the listener goes on.
    auto peer = connectPeer();
    authenticate(*peer, "paired-phone", pairedCredential);
}

TEST_F(TlsListener, PlainBytesInsteadOfAHandshakeAreLoggedAsNoTlsAndDropped)
{
    QTcpSocket plain;
    plain.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::ConnectedState; }));
    plain.write(plm3Frame(plm3::hello, jsonBytes({{"deviceId", "phone"}})));
    ASSERT_TRUE(waitUntil([&] { return plain.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(
        log.contains("TCP ServerSocket error: The peer did not start a TLS handshake (plain data instead of TLS)"))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countStartingWith("TLS client connected: "), 0);
    auto peer = connectPeer();
    authenticate(*peer, "paired-phone", pairedCredential);
}

TEST_F(TlsListener, AStalledHandshakeIsLoggedAsTimedOutAndDropped)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(waitUntil([&] { return stalled.state() == QAbstractSocket::ConnectedState; }));
    stalled.write(QByteArray("\x16\x03\x01", 3)); // the start of a ClientHello record, then nothing
    ASSERT_TRUE(waitUntil([&] { return stalled.state() == QAbstractSocket::UnconnectedState; },
                          app::TlsListener::kHandshakeTimeout * 3));
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), app::TlsListener::kHandshakeTimeout.count() * 9 / 10);
    EXPECT_TRUE(log.contains("TCP ServerSocket error: TLS handshake timed out after 5 s"))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countStartingWith("TCP ServerSocket error: "), 1);
    EXPECT_EQ(log.countStartingWith("TLS client connected: "), 0);
}
