#include "plm3_peer.h"

#include "event_loop.h"

#include <QHostAddress>

namespace palimo::test {

namespace {
void putBigEndian(QByteArray &out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t readBigEndian(const QByteArray &in, qsizetype offset, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(in[offset + i]);
    return value;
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
    putBigEndian(out, flags, 2);
    putBigEndian(out, static_cast<std::uint64_t>(pts), 8);
    out.append(payload);
    return out;
}

QByteArray plm3LengthPrefixed(std::int32_t length, const QByteArray &body)
{
    QByteArray out;
    putBigEndian(out, static_cast<std::uint32_t>(length), 4);
    out.append(body);
    return out;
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

void Plm3Peer::_read()
{
    _buffer.append(_socket.readAll());
    for (;;) {
        if (_buffer.size() < 4)
            return;
        const auto length = static_cast<qsizetype>(readBigEndian(_buffer, 0, 4));
        if (_buffer.size() < 4 + length)
            return;
        ++_framesReceived;
        Plm3Packet packet;
        if (length >= 16 && _buffer.mid(4, 4) == "PLM3") {
            packet.type = static_cast<std::uint8_t>(_buffer[9]);
            packet.flags = static_cast<std::uint16_t>(readBigEndian(_buffer, 10, 2));
            packet.pts = static_cast<std::int64_t>(readBigEndian(_buffer, 12, 8));
            packet.payload = _buffer.mid(20, length - 16);
        }
        _packets.push_back(std::move(packet));
        _buffer.remove(0, 4 + length);
    }
}

} // namespace palimo::test
