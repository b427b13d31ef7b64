#include "connection_handshake.h"

#include "app/main/channels/secret_client.h"
#include "app/network/media_payloads.h"
#include "app/network/protocol_format_error.h"
#include "app/security/constant_time.h"
#include "app/security/secure_pairing_manager.h"

#include <cstdint>

namespace palimo::app {

namespace {

using State = ClientSession::State;

const QString kDefaultDeviceName = QStringLiteral("Android device");

/// What the window shows when the secret store refused an approved pairing:
/// the store's reason, which names what the user can mend.
QString unstoredPairingText(const SecretStoreError &error)
{
    QString text = QStringLiteral("The pairing could not be saved.");
    const QString reason = QString::fromStdString(error.message()).trimmed();
    if (reason.isEmpty())
        return text;
    text += QLatin1Char(' ') + reason;
    if (!reason.endsWith(QLatin1Char('.')) && !reason.endsWith(QLatin1Char('!')) && !reason.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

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

MediaPacket controlPacket(MediaPacketType type, engine::Bytes payload)
{
    return MediaPacket(type, 0, 0, std::move(payload));
}

} // namespace

ConnectionHandshake::ConnectionHandshake(SecurePairingManager &pairing, ClientSession &session, QObject *owner,
                                         Sender send)
    : _pairing(pairing), _session(session), _owner(owner), _send(std::move(send))
{}

QCoro::Task<State> ConnectionHandshake::handle(MediaPacket packet, State before)
{
    if (packet.type() == MediaPacketType::pairRequest)
        co_return co_await _handlePairRequest(std::move(packet));
    if (packet.type() == MediaPacketType::hello)
        co_return co_await _handleHello(std::move(packet), before == State::pairedOnThisConnection);
    throw ProtocolFormatError(QStringLiteral("The first authenticated PLM3 packet must be hello"));
}

bool ConnectionHandshake::handleAuthenticated(const MediaPacket &packet)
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
        _send(MediaPacket(MediaPacketType::pong, 0, packet.pts(), packet.payload()));
        return false;
    case MediaPacketType::streamEvent:
    case MediaPacketType::pairChallenge:
    case MediaPacketType::pong:
    case MediaPacketType::h264Config:
    case MediaPacketType::h264AccessUnit:
    case MediaPacketType::aacConfig:
    case MediaPacketType::aacAccessUnit:
    case MediaPacketType::streamStats:
        return true;
    }
    return false;
}

void ConnectionHandshake::_sendReject(const QString &message)
{
    _send(controlPacket(MediaPacketType::reject, rejectPayload(message)));
}

QCoro::Task<bool> ConnectionHandshake::_askForApproval(QString deviceName)
{
    QPointer<QObject> owner = _owner;
    QCoro::Task<bool> asking = _pairing.requestApproval(std::move(deviceName), _keepApproval());
    const bool approved = co_await asking;
    if (owner)
        _pendingApproval.reset();
    co_return approved;
}

SecurePairingManager::ApprovalAsked ConnectionHandshake::_keepApproval()
{
    return [this](const std::shared_ptr<PairingApprovalRequest> &request) { _pendingApproval = request; };
}

void ConnectionHandshake::connectionEnded()
{
    if (auto request = std::exchange(_pendingApproval, nullptr))
        request->withdraw();
}

QCoro::Task<State> ConnectionHandshake::_handlePairRequest(MediaPacket packet)
{
    const Json request = MediaPacket::decodeJson(packet.payload().span());
    const auto deviceId = textField(request, "deviceId");
    const auto deviceName = textField(request, "deviceName");
    const auto token = textField(request, "token");
    if (!deviceId || !token || !_pairing.validatePairingToken(*token)) {
        _sendReject(QStringLiteral("Pairing code is invalid or expired"));
        throw ProtocolFormatError(QStringLiteral("Pairing was rejected"));
    }

    QPointer<QObject> owner = _owner;
    const bool approved = co_await _askForApproval(deviceName.value_or(kDefaultDeviceName));
    // A phone that went away is refused nothing: it asks no more.
    if (!owner || _session.isEnded())
        co_return State::closed;
    if (!approved) {
        _sendReject(QStringLiteral("Pairing was not approved on the Mac"));
        throw ProtocolFormatError(QStringLiteral("Pairing approval was denied"));
    }
    // Stored even when the phone has gone meanwhile; only the reply is lost.
    const std::optional<QString> credential = co_await _storePairing(*deviceId);
    if (!credential)
        co_return State::closed;
    const auto &identity = _pairing.identity();
    Json reply = Json::object();
    reply["receiverId"] = identity->receiverId().toStdString();
    reply["credential"] = credential->toStdString();
    reply["fingerprint"] = identity->fingerprint().toStdString();
    _send(controlPacket(MediaPacketType::pairAccept, MediaPacket::jsonPayload(reply)));
    co_return State::pairedOnThisConnection;
}

QCoro::Task<std::optional<QString>> ConnectionHandshake::_storePairing(QString deviceId)
{
    QPointer<QObject> owner = _owner;
    std::optional<QString> credential;
    std::optional<SecretStoreError> notStored;
    try {
        credential = co_await _pairing.pair(std::move(deviceId));
    } catch (const SecretStoreError &error) {
        notStored = error;
    }
    if (!owner)
        co_return std::nullopt;
    if (notStored) {
        // The phone would otherwise wait for an answer that never comes.
        _sendReject(QStringLiteral("The receiver could not store the pairing"));
        throw ProtocolFormatError(unstoredPairingText(*notStored));
    }
    co_return credential;
}

QCoro::Task<State> ConnectionHandshake::_handleHello(MediaPacket packet, bool pairedOnThisConnection)
{
    const Json hello = MediaPacket::decodeJson(packet.payload().span());
    const auto deviceId = textField(hello, "deviceId");
    const auto deviceName = textField(hello, "deviceName");
    const auto credential = textField(hello, "credential");
    const auto capabilities = integerField(hello, "capabilities");
    if (!deviceId || !credential || !capabilities)
        throw ProtocolFormatError(QStringLiteral("Malformed authenticated hello packet"));

    const auto stored = _pairing.credentialFor(*deviceId);
    if (!stored || !constantTimeEquals(*stored, *credential)) {
        const QString notPaired = QStringLiteral("Device is not paired with this Mac");
        if (pairedOnThisConnection)
            throw ProtocolFormatError(notPaired);
        const auto pairingToken = textField(hello, "pairingToken");
        if (!pairingToken || !_pairing.validatePairingToken(*pairingToken))
            throw ProtocolFormatError(notPaired);

        QPointer<QObject> owner = _owner;
        const bool approved = co_await _askForApproval(deviceName.value_or(kDefaultDeviceName));
        if (!owner || _session.isEnded())
            co_return State::closed;
        if (!approved)
            throw ProtocolFormatError(QStringLiteral("Pairing recovery was not approved on the Mac"));
        const std::optional<QString> issued = co_await _storePairing(*deviceId);
        if (!issued)
            co_return State::closed;
        _session.recoveryCredential = *issued;
    }

    if ((*capabilities & capabilityH264) == 0) {
        static const QByteArray kRawReject = QByteArrayLiteral("H.264 capability is required");
        _send(controlPacket(MediaPacketType::reject,
                            engine::Bytes(reinterpret_cast<const std::uint8_t *>(kRawReject.constData()),
                                          static_cast<std::size_t>(kRawReject.size()))));
        throw ProtocolFormatError(QStringLiteral("Sender does not support H.264 video"));
    }
    const int accepted = static_cast<int>(*capabilities & capabilityMask);

    Json reply = Json::object();
    reply["capabilities"] = accepted;
    reply["receiverId"] = _pairing.identity()->receiverId().toStdString();
    if (_session.recoveryCredential)
        reply["credential"] = _session.recoveryCredential->toStdString();
    _send(controlPacket(MediaPacketType::accept, MediaPacket::jsonPayload(reply)));
    _session.capabilities = accepted;
    co_return State::authenticated;
}

} // namespace palimo::app
