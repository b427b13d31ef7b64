#pragma once

#include "app/main/broadcast_stream.h"
#include "app/network/client_session.h"
#include "app/network/media_packet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace palimo::app {

class SecurePairingManager;

/// The receiver's network end: a TLS server on all IPv4 interfaces (ALPN
/// "plm/3", TLS 1.2 or later, no client certificates) that admits one phone at
/// a time, cuts its stream into PLM3 frames, runs each connection's handshake
/// and publishes what comes out on four broadcast streams.
///
/// Main thread only. The frames of one connection are handled strictly one
/// after another, also while a frame's handling waits for the user's approval
/// or the secret store; bytes that arrive meanwhile are buffered. A protocol
/// fault ends only the connection it came from.
class TcpReceiver : public QObject {
    Q_OBJECT

public:
    static constexpr int capabilityH264 = 1;
    static constexpr int capabilityReceiverControl = 4;
    static constexpr int capabilityMask = 0x3F;

    /// `pairing` must outlive the receiver.
    explicit TcpReceiver(SecurePairingManager &pairing, QObject *parent = nullptr);
    ~TcpReceiver() override;

    /// Listens and returns the port the system assigned. Needs the pairing
    /// manager's identity; throws std::runtime_error when there is none or the
    /// bind fails. Called once.
    QCoro::Task<int> start();
    /// Tells the phone playback is inactive, closes every connection and the
    /// server, then closes the four streams. Final.
    QCoro::Task<> stop();
    /// The bound port; none before `start` and after `stop`.
    std::optional<int> localPort() const;

    BroadcastStream<MediaPacket> packetStream() const { return _packetController.stream(); }
    BroadcastStream<bool> connectionStream() const { return _connectionController.stream(); }
    BroadcastStream<QString> errorStream() const { return _errorController.stream(); }
    BroadcastStream<QString> transportStream() const { return _transportController.stream(); }

    // Receiver control. Each reaches only phones that accepted receiverControl
    // (capability bit 2) and completes true when at least one got it flushed.
    QCoro::Task<bool> sendPlaybackActive(bool active);
    QCoro::Task<bool> sendQualityPreset(QString preset);
    QCoro::Task<bool> requestIdr();

private:
    using SessionPtr = std::shared_ptr<ClientSession>;

    void _acceptPending();
    void _handleConnection(QSslSocket *socket);
    void _rejectBusy(QSslSocket *socket);
    void _serverError(const QString &error);
    void _reportError(const QString &message);
    void _sendPacket(QSslSocket *socket, const MediaPacket &packet);

    void _onReadable(const SessionPtr &session);
    void _parse(const SessionPtr &session);
    void _onSocketError(const SessionPtr &session, QAbstractSocket::SocketError error);
    void _onDone(const SessionPtr &session);
    void _destroy(const SessionPtr &session);
    void _fail(const SessionPtr &session, const QString &message);

    // Handshake and dispatch of one packet.
    void _handleAuthenticatedPacket(const SessionPtr &session, const MediaPacket &packet);
    QCoro::Task<> _runHandshakeStep(SessionPtr session, MediaPacket packet);
    QCoro::Task<> _handleHandshakePacket(SessionPtr session, MediaPacket packet);
    QCoro::Task<> _handlePairRequest(SessionPtr session, MediaPacket packet);
    QCoro::Task<> _handleHello(SessionPtr session, MediaPacket packet);
    void _sendReject(const SessionPtr &session, const QString &message);

    QCoro::Task<bool> _sendControl(QString command, std::optional<QString> value = std::nullopt);
    QCoro::Task<bool> _sendControlPayload(engine::Bytes payload);

    SecurePairingManager &_pairing;
    QSslServer *_server = nullptr;
    /// Every accepted connection until its socket is done; at most one.
    std::vector<QSslSocket *> _clients;
    std::map<QSslSocket *, int> _clientCapabilities;
    std::map<QSslSocket *, SessionPtr> _sessions;
    BroadcastController<MediaPacket> _packetController;
    BroadcastController<bool> _connectionController;
    BroadcastController<QString> _errorController;
    BroadcastController<QString> _transportController;
    /// `stop` has begun: no new connection is admitted and `start` refuses.
    bool _stopping = false;
    /// `stop` is closing the connections; their ends no longer reach the streams.
    bool _closingClients = false;
};

} // namespace palimo::app
