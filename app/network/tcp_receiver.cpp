#include "tcp_receiver.h"

#include "app/main/debug_log.h"
#include "app/main/detached_task.h"
#include "app/network/media_payloads.h"
#include "app/network/protocol_format_error.h"
#include "app/network/socket_flush.h"
#include "app/security/secure_pairing_manager.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace palimo::app {

namespace {

// Where a connection's first video unit starts its way, for benchmarks: off
// unless the "palimo.trace.firstunit.info" rule turns it on.
Q_LOGGING_CATEGORY(lcFirstUnit, "palimo.trace.firstunit", QtWarningMsg)

using State = ClientSession::State;

bool isVideoPacket(MediaPacketType type)
{
    return type == MediaPacketType::h264Config || type == MediaPacketType::h264AccessUnit;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Arms a cut-off for a socket the receiver is closing, in case the phone does
// not take what is still buffered for it.
void abortAfterGrace(QSslSocket *socket)
{
    QPointer<QSslSocket> guard(socket);
    QTimer::singleShot(TcpReceiver::kSendGrace, socket, [guard] {
        if (guard)
            guard->abort();
    });
}

} // namespace

TcpReceiver::TcpReceiver(SecurePairingManager &pairing, std::chrono::milliseconds firstPacketTimeout, QObject *parent)
    : QObject(parent), _pairing(pairing), _firstPacketTimeout(firstPacketTimeout)
{}

TcpReceiver::~TcpReceiver()
{
    // Sockets are children of this object; cut them loose before the members
    // their handlers use go away.
    for (const SessionPtr &session : _clients) {
        session->state = State::closed;
        if (session->socket) {
            session->socket->disconnect(this);
            session->socket->abort();
            delete session->socket.data();
        }
    }
    _clients.clear();
    if (_server) {
        _server->disconnect(this);
        _server->close();
    }
}

QCoro::Task<int> TcpReceiver::start()
{
    if (_stopping)
        throw std::runtime_error("The receiver was stopped");
    const auto &identity = _pairing.identity();
    if (!identity)
        throw std::runtime_error("The receiver has no TLS identity yet");

    auto *server = new TlsListener(identity->securityContext(), this);
    connect(server, &TlsListener::encryptedConnection, this, &TcpReceiver::_handleConnection);
    connect(server, &TlsListener::tlsStartFailed, this, &TcpReceiver::_serverError);
    connect(server, &QTcpServer::acceptError, this,
            [this, server](QAbstractSocket::SocketError) { _serverError(server->errorString()); });
    if (!server->listen(QHostAddress::AnyIPv4, 0)) {
        const QString error = server->errorString();
        delete server;
        throw std::runtime_error(error.toStdString());
    }
    _server = server;
    const int port = _server->serverPort();
    debugLog(QStringLiteral("Secure PLM3 receiver listening on port ") + QString::number(port));
    co_return port;
}

std::optional<int> TcpReceiver::localPort() const
{
    if (!_server)
        return std::nullopt;
    return _server->serverPort();
}

void TcpReceiver::_serverError(const QString &error)
{
    debugLog(QStringLiteral("TCP ServerSocket error: ") + error);
}

void TcpReceiver::_handleConnection(QSslSocket *socket)
{
    socket->setParent(this);
    if (_stopping) {
        // The server is about to close; nobody is admitted any more.
        socket->abort();
        socket->deleteLater();
        return;
    }
    debugLog(QStringLiteral("TLS client connected: ") + socket->peerAddress().toString());
    if (!_clients.empty()) {
        _rejectBusy(socket);
        return;
    }
    auto session = std::make_shared<ClientSession>(socket);
    session->handshake = std::make_unique<ConnectionHandshake>(
        _pairing, *session, this,
        [this, socket = session->socket](const MediaPacket &packet) { _sendPacket(socket, packet); });
    _clients.push_back(session);
    connect(socket, &QIODevice::readyRead, this, [this, session] { _onReadable(session); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, session](QAbstractSocket::SocketError error) { _onSocketError(session, error); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, session] { _onDone(session); });
    // The socket's own handlers keep the session; the deadline must not.
    QTimer::singleShot(_firstPacketTimeout, socket, [this, weak = std::weak_ptr<ClientSession>(session)] {
        if (const SessionPtr session = weak.lock())
            _closeIfSilent(session);
    });
    // Bytes that came with the handshake.
    if (socket->bytesAvailable() > 0)
        _onReadable(session);
}

void TcpReceiver::_closeIfSilent(const SessionPtr &session)
{
    if (session->firstFrameReceived || session->isEnded())
        return;
    const QString peer = session->socket ? session->socket->peerAddress().toString() : QString();
    debugLog(QStringLiteral("Closing the connection of %1: no hello or pairRequest within %2 s of its TLS start")
                 .arg(peer)
                 .arg(_firstPacketTimeout.count() / 1000.0));
    _destroy(session);
}

void TcpReceiver::_rejectBusy(QSslSocket *socket)
{
    static const engine::Bytes kBusyReject =
        rejectPayload(QStringLiteral("Another Android device is already streaming"));
    _sendPacket(socket, MediaPacket(MediaPacketType::reject, 0, 0, kBusyReject));
    // disconnectFromHost sends what is buffered first, then closes.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    abortAfterGrace(socket);
    socket->disconnectFromHost();
}

void TcpReceiver::_sendPacket(QSslSocket *socket, const MediaPacket &packet)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(FrameBuffer::encodeFrame(packet));
    if (socket->bytesToWrite() + socket->encryptedBytesToWrite() <= kMaxQueuedToPhone)
        return;
    const auto found = std::find_if(_clients.begin(), _clients.end(),
                                    [socket](const SessionPtr &session) { return session->socket == socket; });
    if (found != _clients.end())
        _cutOffSlowPhone(*found);
}

void TcpReceiver::_cutOffSlowPhone(const SessionPtr &session)
{
    if (session->isEnded())
        return;
    const QString text = QStringLiteral("The phone does not take what is sent to it (more than %1 MiB waiting)")
                             .arg(kMaxQueuedToPhone / (1024 * 1024));
    debugLog(QStringLiteral("Client socket error: ") + text);
    _reportError(QStringLiteral("TCP client error: ") + text);
    session->state = State::closing;
    session->buffer.reset();
    // Its queue will not drain, so there is nothing to close in order; the cut
    // comes on the next turn, outside the handling that wrote the packet.
    QMetaObject::invokeMethod(session->socket, &QAbstractSocket::abort, Qt::QueuedConnection);
}

void TcpReceiver::_reportError(const QString &message)
{
    debugLog(QStringLiteral("PLM3 protocol error: ") + message);
    if (!_errorController.isClosed())
        _errorController.add(message);
}

void TcpReceiver::_onReadable(const SessionPtr &session)
{
    QSslSocket *socket = session->socket;
    if (!socket)
        return;
    if (session->isEnded()) {
        socket->skip(socket->bytesAvailable());
        return;
    }
    qint64 available;
    while ((available = socket->bytesAvailable()) > 0) {
        const auto count = static_cast<std::size_t>(available);
        const qint64 read = socket->read(reinterpret_cast<char *>(session->buffer.prepareAppend(count)), available);
        if (read <= 0)
            break;
        session->buffer.commitAppend(static_cast<std::size_t>(read));
    }
    if (session->state == State::handling && session->buffer.size() > kMaxBufferedWhileHandling) {
        _fail(session, QStringLiteral("Sender kept sending while its handshake was pending"));
        return;
    }
    _parse(session);
}

void TcpReceiver::_parse(const SessionPtr &session)
{
    // Stops while a handshake step waits; that step resumes the parsing when it ends.
    while (session->readsFrames()) {
        const FrameBuffer::Next next = session->buffer.next();
        if (next.kind == FrameBuffer::Next::NeedMore)
            break;
        if (next.kind == FrameBuffer::Next::InvalidLength) {
            // The buffer is already empty; the next bytes start a new prefix.
            debugLog(QStringLiteral("ERROR: Invalid frame length ") + QString::number(next.length) +
                     QStringLiteral(", resetting parser"));
            break;
        }
        session->firstFrameReceived = true;
        std::optional<MediaPacket> packet;
        try {
            packet = MediaPacket::decode(next.frame);
        } catch (const ProtocolFormatError &error) {
            _fail(session, error.message());
            break;
        }
        session->buffer.consumeFrame();
        if (session->state != State::authenticated) {
            runDetached(_runHandshakeStep(session, std::move(*packet)), QStringLiteral("PLM3 handshake step"));
            continue;
        }
        try {
            if (session->handshake->handleAuthenticated(*packet)) {
                if (!session->videoSeen && isVideoPacket(packet->type())) {
                    // Where a connection's first video unit starts its way (benchmarks read it).
                    session->videoSeen = true;
                    qCInfo(lcFirstUnit, "First unit: arrived on the socket at %lld ns",
                           static_cast<long long>(steadyNs()));
                }
                if (!session->pictureSeen && packet->type() == MediaPacketType::h264AccessUnit) {
                    // Parameter sets sent ahead open the decoder before the
                    // first picture is there: its decoding starts from here.
                    session->pictureSeen = true;
                    qCInfo(lcFirstUnit, "First unit: first picture unit arrived on the socket at %lld ns",
                           static_cast<long long>(steadyNs()));
                }
                ++session->packetCount;
                if (!_packetController.isClosed())
                    _packetController.add(*packet);
            }
        } catch (const ProtocolFormatError &error) {
            _fail(session, error.message());
            break;
        }
    }
}

QCoro::Task<> TcpReceiver::_runHandshakeStep(SessionPtr session, MediaPacket packet)
{
    QPointer<TcpReceiver> self(this);
    const State before = session->state;
    session->state = State::handling;
    QCoro::Task<State> step = session->handshake->handle(std::move(packet), before);
    // A step that ends at once leaves the parsing to the loop that started it.
    const bool waited = !step.isReady();
    State after = before;
    try {
        after = co_await step;
    } catch (const ProtocolFormatError &error) {
        // Reported also when the phone has gone meanwhile, as a refusal it is.
        if (self)
            _fail(session, error.message());
        co_return;
    } catch (const std::exception &error) {
        // Not a fault of the phone (the pairing manager went away, say):
        // logged, and the connection goes on with its next frame.
        if (self)
            debugLog(QStringLiteral("Unable to handle PLM3 packet: ") + QString::fromUtf8(error.what()));
    }
    if (!self || session->state != State::handling)
        co_return;
    session->state = after;
    if (after == State::authenticated)
        _onAuthenticated(session);
    if (waited)
        _parse(session);
}

void TcpReceiver::_onAuthenticated(const SessionPtr &session)
{
    if (!_connectionController.isClosed())
        _connectionController.add(true);
    if (!_transportController.isClosed()) {
        const bool loopback = session->socket && session->socket->peerAddress().isLoopback();
        _transportController.add(loopback ? QStringLiteral("usb") : QStringLiteral("wifi"));
    }
}

void TcpReceiver::_fail(const SessionPtr &session, const QString &message)
{
    _reportError(message);
    _destroy(session);
}

void TcpReceiver::_destroy(const SessionPtr &session)
{
    session->buffer.reset();
    if (session->isEnded())
        return;
    session->state = State::closing;
    QSslSocket *socket = session->socket;
    if (!socket)
        return;
    // A reject written just before must still reach the phone: close after the
    // write buffer is out, and cut off a peer that does not take it.
    abortAfterGrace(socket);
    socket->disconnectFromHost();
}

} // namespace palimo::app
