#pragma once

#include "app/main/broadcast_stream.h"
#include "app/network/client_session.h"
#include "app/network/connection_handshake.h"
#include "app/network/media_packet.h"
#include "app/network/tls_listener.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>

#include <chrono>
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
    static constexpr int capabilityH264 = ConnectionHandshake::capabilityH264;
    static constexpr int capabilityReceiverControl = ConnectionHandshake::capabilityReceiverControl;
    static constexpr int capabilityMask = ConnectionHandshake::capabilityMask;
    /// The longest the receiver waits for a phone to take what was written to
    /// it (a flush, or the close after a reject) before it cuts it off.
    static constexpr std::chrono::milliseconds kSendGrace{5000};
    /// What a phone may send while one of its handshake steps waits (the
    /// user's approval): an honest phone sends a frame or two before it is
    /// answered. Beyond it the connection is refused.
    static constexpr std::size_t kMaxBufferedWhileHandling = 256 * 1024;
    /// What may wait on the receiver's side for a phone to take it (pongs echo
    /// pings of up to 10 MiB). Beyond it the phone is taken as gone and cut off.
    static constexpr qint64 kMaxQueuedToPhone = 32 * 1024 * 1024;

    /// How long an admitted connection has, from the start of its TLS
    /// session, to deliver its first complete frame (a phone's hello or
    /// pairRequest). One that has not is closed, so that a peer which says
    /// nothing cannot hold the one slot. Later waits (the user's approval, an
    /// authenticated phone that goes quiet) have no such limit.
    static constexpr std::chrono::milliseconds kFirstPacketTimeout{10000};

    /// `pairing` must outlive the receiver.
    explicit TcpReceiver(SecurePairingManager &pairing,
                         std::chrono::milliseconds firstPacketTimeout = kFirstPacketTimeout, QObject *parent = nullptr);
    ~TcpReceiver() override;

    /// Listens and returns the port the system assigned. Needs the pairing
    /// manager's identity; throws std::runtime_error when there is none or the
    /// bind fails. Called once.
    QCoro::Task<int> start();
    /// Tells the phone playback is inactive, closes every connection and the
    /// server, then closes the four streams. Final. Completes within a few
    /// send graces, also when the phone stops reading.
    QCoro::Task<> stop();
    /// The bound port; none before `start` and after `stop`.
    std::optional<int> localPort() const;

    BroadcastStream<MediaPacket> packetStream() const { return _packetController.stream(); }
    BroadcastStream<bool> connectionStream() const { return _connectionController.stream(); }
    BroadcastStream<QString> errorStream() const { return _errorController.stream(); }
    BroadcastStream<QString> transportStream() const { return _transportController.stream(); }

    // Receiver control. Each reaches only phones that accepted receiverControl
    // (capability bit 2) and completes true when at least one got it flushed
    // within the send grace.
    QCoro::Task<bool> sendPlaybackActive(bool active);
    QCoro::Task<bool> sendQualityPreset(QString preset);
    QCoro::Task<bool> requestIdr();

private:
    using SessionPtr = std::shared_ptr<ClientSession>;

    void _handleConnection(QSslSocket *socket);
    void _rejectBusy(QSslSocket *socket);
    void _serverError(const QString &error);
    void _reportError(const QString &message);
    void _sendPacket(QSslSocket *socket, const MediaPacket &packet);

    void _closeIfSilent(const SessionPtr &session);
    void _onReadable(const SessionPtr &session);
    void _cutOffSlowPhone(const SessionPtr &session);
    void _parse(const SessionPtr &session);
    QCoro::Task<> _runHandshakeStep(SessionPtr session, MediaPacket packet);
    void _onAuthenticated(const SessionPtr &session);
    void _onSocketError(const SessionPtr &session, QAbstractSocket::SocketError error);
    void _onDone(const SessionPtr &session);
    void _destroy(const SessionPtr &session);
    void _fail(const SessionPtr &session, const QString &message);

    QCoro::Task<bool> _sendControl(QString command, std::optional<QString> value = std::nullopt);
    QCoro::Task<bool> _sendControlPayload(engine::Bytes payload);

    SecurePairingManager &_pairing;
    const std::chrono::milliseconds _firstPacketTimeout;
    TlsListener *_server = nullptr;
    /// Every accepted connection until its socket is done; at most one.
    std::vector<SessionPtr> _clients;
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
