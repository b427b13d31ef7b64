#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace palimo::test {

// PLM3 wire values the peer uses; kept apart from App's codec on purpose, so
// that tests check App against an independent reading of the format.
namespace plm3 {
inline constexpr std::uint8_t hello = 1, accept = 2, reject = 3, streamEvent = 4, pairRequest = 5, pairChallenge = 6,
                              pairConfirm = 7, pairAccept = 8, ping = 9, pong = 10, h264Config = 16,
                              h264AccessUnit = 17, aacConfig = 32, aacAccessUnit = 33, receiverControl = 48,
                              streamStats = 49;
} // namespace plm3

/// One packet as the peer read it off the wire.
struct Plm3Packet {
    std::uint8_t type = 0;
    std::uint16_t flags = 0;
    std::int64_t pts = 0;
    QByteArray payload;

    /// The payload parsed as JSON (throws when it is none).
    nlohmann::ordered_json json() const;
};

/// Header and payload, without the length prefix.
QByteArray plm3Packet(std::uint8_t type, const QByteArray &payload, std::uint16_t flags = 0, std::int64_t pts = 0);
/// A frame: the 4-byte big-endian length of the packet, then the packet.
QByteArray plm3Frame(std::uint8_t type, const QByteArray &payload, std::uint16_t flags = 0, std::int64_t pts = 0);
/// Any 4-byte length prefix followed by `body`, for malformed frames.
QByteArray plm3LengthPrefixed(std::int32_t length, const QByteArray &body = {});
QByteArray jsonBytes(const nlohmann::ordered_json &value);
/// An aacConfig payload: the sample rate (32-bit big-endian), the channel
/// count, three reserved bytes, then the AudioSpecificConfig.
QByteArray plm3AacConfig(int sampleRate, int channels, const QByteArray &audioSpecificConfig);
QByteArray plm3AacConfig(int sampleRate, int channels, const std::vector<std::uint8_t> &audioSpecificConfig);

/// A small PLM3 phone for tests: a TLS client (ALPN "plm/3", the receiver's
/// self-signed certificate accepted) on the Qt main loop. It pairs, says
/// hello, pings, sends media and statistics, and collects every frame the
/// receiver sends back. The waiting calls spin the event loop.
class Plm3Peer : public QObject {
    Q_OBJECT

public:
    explicit Plm3Peer(QObject *parent = nullptr);
    ~Plm3Peer() override;

    /// Connects to 127.0.0.1:port and finishes the TLS handshake.
    bool connectTo(quint16 port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Tries 127.0.0.1:port and waits for the attempt's end: true only when
    /// the port refused it, so that nobody listens there. An attempt that has
    /// not ended in `timeout` is not a refusal.
    bool refusedAt(quint16 port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    QByteArray negotiatedProtocol() const { return _socket.sslConfiguration().nextNegotiatedProtocol(); }
    QSslCertificate peerCertificate() const { return _socket.peerCertificate(); }
    QSslSocket &socket() { return _socket; }

    void write(const QByteArray &bytes);
    void send(std::uint8_t type, const QByteArray &payload, std::uint16_t flags = 0, std::int64_t pts = 0);
    void sendJson(std::uint8_t type, const nlohmann::ordered_json &object);
    void sendPairRequest(const QString &deviceId, const QString &token,
                         const std::optional<QString> &deviceName = std::nullopt);
    void sendHello(const QString &deviceId, const QString &credential, std::int64_t capabilities,
                   const std::optional<QString> &pairingToken = std::nullopt);

    /// The next packet the receiver sent, waiting for it; none on time-out.
    std::optional<Plm3Packet> nextPacket(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Packets received and not yet taken by `nextPacket`.
    const std::deque<Plm3Packet> &pending() const { return _packets; }
    /// Bytes written but not yet taken by the kernel's socket.
    qint64 unsentBytes() const { return _socket.bytesToWrite(); }
    /// Frames received so far, taken or not.
    int framesReceived() const { return _framesReceived; }

    bool isConnected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    /// Waits until the receiver has closed the connection.
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void close();
    /// Ends the connection with a TCP reset (SO_LINGER 0) and no TLS close.
    void reset();
    /// Takes nothing more off the connection, as a phone that hangs would:
    /// what the receiver sends piles up in the kernel and then on its side.
    void stopReading();

private:
    void _read();

    QSslSocket _socket;
    QByteArray _buffer;
    std::deque<Plm3Packet> _packets;
    int _framesReceived = 0;
    bool _encrypted = false;
};

} // namespace palimo::test
