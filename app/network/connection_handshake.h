#pragma once

#include "app/network/client_session.h"
#include "app/network/media_packet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace palimo::app {

class PairingApprovalRequest;
class SecurePairingManager;

/// The handshake and dispatch of one connection. Before authentication it lets
/// a phone pair with the one-time token and the user's approval and checks the
/// hello's credential (or a pairing recovery); afterwards it answers pings and
/// says which packets are published. One per accepted connection, owned by its
/// session; main thread only.
///
/// Refusals are thrown as ProtocolFormatError, some after a reject packet went
/// out; the receiver reports them and destroys the connection. An approved
/// pairing that the secret store refuses is one of them: the phone is told
/// that the receiver could not store it, and the error says why in words for
/// the window. Any other exception is a failure on the receiver's side and
/// ends only the step.
class ConnectionHandshake {
public:
    using Sender = std::function<void(const MediaPacket &)>;

    static constexpr int capabilityH264 = 1;
    static constexpr int capabilityReceiverControl = 4;
    static constexpr int capabilityMask = 0x3F;

    /// `owner` is the receiver: once it is gone, a waiting step stops without
    /// touching anything. `send` writes one packet to this connection.
    ConnectionHandshake(SecurePairingManager &pairing, ClientSession &session, QObject *owner, Sender send);

    /// One packet before authentication; `before` is the session's state when
    /// the packet came (the session is `handling` meanwhile). Completes with
    /// the state the connection is in afterwards: `pairedOnThisConnection`
    /// after a pairing, `authenticated` after an accepted hello (accept sent,
    /// `capabilities` set).
    QCoro::Task<ClientSession::State> handle(MediaPacket packet, ClientSession::State before);

    /// One packet after authentication; true when it goes to the packet stream.
    bool handleAuthenticated(const MediaPacket &packet);

    /// The connection is gone: an approval it waits for is withdrawn, so the
    /// user is no longer asked about a phone that left.
    void connectionEnded();

private:
    QCoro::Task<ClientSession::State> _handlePairRequest(MediaPacket packet);
    QCoro::Task<ClientSession::State> _handleHello(MediaPacket packet, bool pairedOnThisConnection);
    /// Pairs the approved device; none when the receiver went away meanwhile.
    QCoro::Task<std::optional<QString>> _storePairing(QString deviceId);
    void _sendReject(const QString &message);
    /// Asks the user about the phone and keeps the request while it waits.
    QCoro::Task<bool> _askForApproval(QString deviceName);
    std::function<void(const std::shared_ptr<PairingApprovalRequest> &)> _keepApproval();

    SecurePairingManager &_pairing;
    ClientSession &_session;
    QPointer<QObject> _owner;
    Sender _send;
    /// The approval request this connection waits for, if any.
    std::shared_ptr<PairingApprovalRequest> _pendingApproval;
};

} // namespace palimo::app
