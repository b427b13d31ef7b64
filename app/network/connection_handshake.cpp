// The per-connection handshake of TcpReceiver: pairing, authentication by
// credential or pairing recovery, and the dispatch of authenticated packets.

#include "tcp_receiver.h"

#include "app/main/debug_log.h"
#include "app/network/protocol_format_error.h"
#include "app/security/secure_pairing_manager.h"

#include <QPointer>

#include <cstdint>

namespace palimo::app {

namespace {

const QString defaultDeviceName = QStringLiteral("Android device");

std::optional<QString> textField(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

/// A JSON number without fraction or exponent, as its two's-complement bits.
std::optional<std::uint64_t> integerField(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_unsigned())
        return found->get<std::uint64_t>();
    if (found->is_number_integer())
        return static_cast<std::uint64_t>(found->get<std::int64_t>());
    return std::nullopt;
}

} // namespace

void TcpReceiver::_handleAuthenticatedPacket(const SessionPtr &session, const MediaPacket &packet)
{
    switch (packet.type()) {
    case MediaPacketType::hello:
    case MediaPacketType::accept:
    case MediaPacketType::reject:
    case MediaPacketType::receiverControl:
    case MediaPacketType::pairRequest:
    case MediaPacketType::pairConfirm:
    case MediaPacketType::pairAccept:
        throw ProtocolFormatError(QStringLiteral("Unexpected sender packet after negotiation"));
    case MediaPacketType::ping:
        _sendPacket(session->socket, MediaPacket(MediaPacketType::pong, 0, packet.pts(), packet.payload()));
        return;
    case MediaPacketType::streamEvent:
    case MediaPacketType::pairChallenge:
    case MediaPacketType::pong:
    case MediaPacketType::h264Config:
    case MediaPacketType::h264AccessUnit:
    case MediaPacketType::aacConfig:
    case MediaPacketType::aacAccessUnit:
    case MediaPacketType::streamStats:
        ++session->packetCount;
        if (!_packetController.isClosed())
            _packetController.add(packet);
        return;
    }
}

QCoro::Task<> TcpReceiver::_runHandshakeStep(SessionPtr session, MediaPacket packet)
{
    QPointer<TcpReceiver> self(this);
    try {
        co_await _handleHandshakePacket(session, std::move(packet));
    } catch (const ProtocolFormatError &error) {
        if (self)
            _fail(session, error.message());
    } catch (const std::exception &error) {
        // Not a fault of the phone (the secret store failed, say): logged, and
        // the connection goes on with its next frame.
        if (self)
            debugLog(QStringLiteral("Unable to handle PLM3 packet: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    session->handling = false;
    _parse(session);
}

QCoro::Task<> TcpReceiver::_handleHandshakePacket(SessionPtr session, MediaPacket packet)
{
    if (packet.type() == MediaPacketType::pairRequest)
        co_await _handlePairRequest(std::move(session), std::move(packet));
    else if (packet.type() == MediaPacketType::hello)
        co_await _handleHello(std::move(session), std::move(packet));
    else
        throw ProtocolFormatError(QStringLiteral("The first authenticated PLM3 packet must be hello"));
}

void TcpReceiver::_sendReject(const SessionPtr &session, const QString &message)
{
    Json object = Json::object();
    object["message"] = message.toStdString();
    _sendPacket(session->socket, MediaPacket(MediaPacketType::reject, 0, 0, MediaPacket::jsonPayload(object)));
}

QCoro::Task<> TcpReceiver::_handlePairRequest(SessionPtr session, MediaPacket packet)
{
    const Json request = MediaPacket::decodeJson(packet.payload().span());
    const auto deviceId = textField(request, "deviceId");
    const auto deviceName = textField(request, "deviceName");
    const auto token = textField(request, "token");
    if (!deviceId || !token || !_pairing.validatePairingToken(*token)) {
        _sendReject(session, QStringLiteral("Pairing code is invalid or expired"));
        throw ProtocolFormatError(QStringLiteral("Pairing was rejected"));
    }

    QPointer<TcpReceiver> self(this);
    const bool approved = co_await _pairing.requestApproval(deviceName.value_or(defaultDeviceName));
    if (!self)
        co_return;
    if (!approved) {
        if (!session->done)
            _sendReject(session, QStringLiteral("Pairing was not approved on the Mac"));
        throw ProtocolFormatError(QStringLiteral("Pairing approval was denied"));
    }
    const QString credential = co_await _pairing.pair(*deviceId);
    // The pairing stays stored even when the phone has gone meanwhile.
    if (!self || session->done)
        co_return;
    const auto &identity = _pairing.identity();
    Json reply = Json::object();
    reply["receiverId"] = identity->receiverId().toStdString();
    reply["credential"] = credential.toStdString();
    reply["fingerprint"] = identity->fingerprint().toStdString();
    _sendPacket(session->socket, MediaPacket(MediaPacketType::pairAccept, 0, 0, MediaPacket::jsonPayload(reply)));
    session->pairedOnThisConnection = true;
}

QCoro::Task<> TcpReceiver::_handleHello(SessionPtr session, MediaPacket packet)
{
    const Json hello = MediaPacket::decodeJson(packet.payload().span());
    const auto deviceId = textField(hello, "deviceId");
    const auto deviceName = textField(hello, "deviceName");
    const auto credential = textField(hello, "credential");
    const auto capabilities = integerField(hello, "capabilities");
    if (!deviceId || !credential || !capabilities)
        throw ProtocolFormatError(QStringLiteral("Malformed authenticated hello packet"));

    const auto stored = _pairing.credentialFor(*deviceId);
    const bool known = stored && SecurePairingManager::_constantTimeEquals(*stored, *credential);
    if (!known) {
        const QString notPaired = QStringLiteral("Device is not paired with this Mac");
        if (session->pairedOnThisConnection)
            throw ProtocolFormatError(notPaired);
        const auto pairingToken = textField(hello, "pairingToken");
        if (!pairingToken || !_pairing.validatePairingToken(*pairingToken))
            throw ProtocolFormatError(notPaired);

        QPointer<TcpReceiver> self(this);
        const bool approved = co_await _pairing.requestApproval(deviceName.value_or(defaultDeviceName));
        if (!self)
            co_return;
        if (!approved)
            throw ProtocolFormatError(QStringLiteral("Pairing recovery was not approved on the Mac"));
        const QString issued = co_await _pairing.pair(*deviceId);
        if (!self || session->done)
            co_return;
        session->recoveryCredential = issued;
        session->pairedOnThisConnection = true;
    }

    if ((*capabilities & capabilityH264) == 0) {
        const QByteArray text = QByteArrayLiteral("H.264 capability is required");
        _sendPacket(session->socket, MediaPacket(MediaPacketType::reject, 0, 0,
                                                 engine::Bytes(reinterpret_cast<const std::uint8_t *>(text.constData()),
                                                               static_cast<std::size_t>(text.size()))));
        throw ProtocolFormatError(QStringLiteral("Sender does not support H.264 video"));
    }
    const int accepted = static_cast<int>(*capabilities & capabilityMask);

    Json reply = Json::object();
    reply["capabilities"] = accepted;
    reply["receiverId"] = _pairing.identity()->receiverId().toStdString();
    if (session->recoveryCredential)
        reply["credential"] = session->recoveryCredential->toStdString();
    _sendPacket(session->socket, MediaPacket(MediaPacketType::accept, 0, 0, MediaPacket::jsonPayload(reply)));

    session->authenticated = true;
    _clientCapabilities[session->socket.data()] = accepted;
    if (!_connectionController.isClosed())
        _connectionController.add(true);
    if (!_transportController.isClosed()) {
        const bool loopback = session->socket && session->socket->peerAddress().isLoopback();
        _transportController.add(loopback ? QStringLiteral("usb") : QStringLiteral("wifi"));
    }
}

} // namespace palimo::app
