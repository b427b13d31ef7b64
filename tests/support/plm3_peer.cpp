#include "plm3_peer.h"

#include "event_loop.h"

#include <QHostAddress>
#include <QtEndian>

#include <sys/socket.h>

namespace palimo::test {

namespace {
template <typename T> void putBigEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

template <typename T> T readBigEndian(const QByteArray &in, qsizetype offset)
{
    return qFromBigEndian<T>(in.constData() + offset);
}
} // namespace

nlohmann::ordered_json Plm3Packet::json() const
{
    return nlohmann::ordered_json::parse(payload.begin(), payload.end());
}

QByteArray plm3Packet(std::uint8_t type, const QByteArray &payload, std::uint16_t flags, std::int64_t pts)
{
    QByteArray out("PLM3");
    out.append(static_cast<char>(3));
    out.append(static_cast<char>(type));
    putBigEndian(out, flags);
    putBigEndian(out, pts);
    out.append(payload);
    return out;
}

QByteArray plm3LengthPrefixed(std::int32_t length, const QByteArray &body)
{
    QByteArray out;
    putBigEndian(out, length);
    out.append(body);
    return out;
}

QByteArray plm3AacConfig(int sampleRate, int channels, const QByteArray &audioSpecificConfig)
{
    QByteArray payload;
    for (int shift : {24, 16, 8, 0})
        payload.append(static_cast<char>((sampleRate >> shift) & 0xFF));
    payload.append(static_cast<char>(channels)).append(3, '\0');
    return payload + audioSpecificConfig;
}

QByteArray plm3AacConfig(int sampleRate, int channels, const std::vector<std::uint8_t> &audioSpecificConfig)
{
    return plm3AacConfig(sampleRate, channels,
                         QByteArray(reinterpret_cast<const char *>(audioSpecificConfig.data()),
                                    static_cast<qsizetype>(audioSpecificConfig.size())));
}

QByteArray plm3Frame(std::uint8_t type, const QByteArray &payload, std::uint16_t flags, std::int64_t pts)
{
    const QByteArray packet = plm3Packet(type, payload, flags, pts);
    return plm3LengthPrefixed(static_cast<std::int32_t>(packet.size()), packet);
}

QByteArray jsonBytes(const nlohmann::ordered_json &value)
{
    return QByteArray::fromStdString(value.dump());
}

Plm3Peer::Plm3Peer(QObject *parent) : QObject(parent)
{
    QSslConfiguration configuration = _socket.sslConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({QByteArrayLiteral("plm/3")});
    _socket.setSslConfiguration(configuration);
    connect(&_socket, &QIODevice::readyRead, this, &Plm3Peer::_read);
    connect(&_socket, &QSslSocket::encrypted, this, [this] { _encrypted = true; });
}

Plm3Peer::~Plm3Peer()
{
    _socket.disconnect(this);
    _socket.abort();
}

bool Plm3Peer::connectTo(quint16 port, std::chrono::milliseconds timeout)
{
    _socket.connectToHostEncrypted(QHostAddress(QHostAddress::LocalHost).toString(), port);
    // The receiver may close right after the handshake (a busy reject), so
    // remember that the session was up rather than asking afterwards.
    waitUntil([this] { return _encrypted || _socket.state() == QAbstractSocket::UnconnectedState; }, timeout);
    return _encrypted;
}

bool Plm3Peer::refusedAt(quint16 port, std::chrono::milliseconds timeout)
{
    connectTo(port, timeout);
    return !_encrypted && _socket.state() == QAbstractSocket::UnconnectedState &&
           _socket.error() == QAbstractSocket::ConnectionRefusedError;
}

void Plm3Peer::write(const QByteArray &bytes)
{
    _socket.write(bytes);
    _socket.flush();
}

void Plm3Peer::send(std::uint8_t type, const QByteArray &payload, std::uint16_t flags, std::int64_t pts)
{
    write(plm3Frame(type, payload, flags, pts));
}

void Plm3Peer::sendJson(std::uint8_t type, const nlohmann::ordered_json &object)
{
    send(type, jsonBytes(object));
}

void Plm3Peer::sendPairRequest(const QString &deviceId, const QString &token, const std::optional<QString> &deviceName)
{
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["deviceId"] = deviceId.toStdString();
    if (deviceName)
        request["deviceName"] = deviceName->toStdString();
    request["token"] = token.toStdString();
    sendJson(plm3::pairRequest, request);
}

void Plm3Peer::sendHello(const QString &deviceId, const QString &credential, std::int64_t capabilities,
                         const std::optional<QString> &pairingToken)
{
    nlohmann::ordered_json hello = nlohmann::ordered_json::object();
    hello["deviceId"] = deviceId.toStdString();
    hello["deviceName"] = "Test phone";
    hello["credential"] = credential.toStdString();
    hello["capabilities"] = capabilities;
    if (pairingToken)
        hello["pairingToken"] = pairingToken->toStdString();
    sendJson(plm3::hello, hello);
}

std::optional<Plm3Packet> Plm3Peer::nextPacket(std::chrono::milliseconds timeout)
{
    if (!waitUntil([this] { return !_packets.empty(); }, timeout))
        return std::nullopt;
    Plm3Packet packet = std::move(_packets.front());
    _packets.pop_front();
    return packet;
}

bool Plm3Peer::waitForClose(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return _socket.state() == QAbstractSocket::UnconnectedState; }, timeout);
}

void Plm3Peer::close()
{
    _socket.disconnectFromHost();
}

void Plm3Peer::reset()
{
    const linger abortive{1, 0};
    ::setsockopt(static_cast<int>(_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    _socket.abort();
}

void Plm3Peer::stopReading()
{
    disconnect(&_socket, &QIODevice::readyRead, this, &Plm3Peer::_read);
    _socket.setReadBufferSize(1);
}

void Plm3Peer::_read()
{
    _buffer.append(_socket.readAll());
    for (;;) {
        if (_buffer.size() < 4)
            return;
        const auto length = static_cast<qsizetype>(readBigEndian<std::uint32_t>(_buffer, 0));
        if (_buffer.size() < 4 + length)
            return;
        ++_framesReceived;
        Plm3Packet packet;
        if (length >= 16 && _buffer.mid(4, 4) == "PLM3") {
            packet.type = static_cast<std::uint8_t>(_buffer[9]);
            packet.flags = readBigEndian<std::uint16_t>(_buffer, 10);
            packet.pts = readBigEndian<std::int64_t>(_buffer, 12);
            packet.payload = _buffer.mid(20, length - 16);
        }
        _packets.push_back(std::move(packet));
        _buffer.remove(0, 4 + length);
    }
}

} // namespace palimo::test
