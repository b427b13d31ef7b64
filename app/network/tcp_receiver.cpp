#include "tcp_receiver.h"

#include "app/main/debug_log.h"
#include "app/network/protocol_format_error.h"
#include "app/network/socket_flush.h"
#include "app/security/secure_pairing_manager.h"

#include <QHostAddress>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace palimo::app {

namespace {

// A connection that the receiver has closed but that does not finish closing
// (its peer stops reading) is cut off after this long.
constexpr int closeGraceMs = 5000;

QString socketErrorText(const QAbstractSocket *socket)
{
    return socket ? socket->errorString() : QStringLiteral("socket closed");
}

} // namespace

TcpReceiver::TcpReceiver(SecurePairingManager &pairing, QObject *parent) : QObject(parent), _pairing(pairing) {}

TcpReceiver::~TcpReceiver()
{
    // Sockets are children of this object; cut them loose before the members
    // their handlers use go away.
    for (auto &[socket, session] : _sessions) {
        session->done = true;
        if (session->socket) {
            session->socket->disconnect(this);
            session->socket->abort();
            delete session->socket.data();
        }
    }
    _sessions.clear();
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
    QSslConfiguration configuration = identity->securityContext();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({QByteArrayLiteral("plm/3")});

    auto *server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &TcpReceiver::_acceptPending);
    connect(server, &QTcpServer::acceptError, this,
            [this, server](QAbstractSocket::SocketError) { _serverError(server->errorString()); });
    connect(server, &QSslServer::errorOccurred, this,
            [this](QSslSocket *socket, QAbstractSocket::SocketError) { _serverError(socketErrorText(socket)); });
    connect(server, &QSslServer::sslErrors, this, [this](QSslSocket *, const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors)
            texts << error.errorString();
        _serverError(texts.join(QStringLiteral("; ")));
    });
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

void TcpReceiver::_acceptPending()
{
    while (_server && _server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(_server->nextPendingConnection());
        if (socket)
            _handleConnection(socket);
    }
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
    _clients.push_back(socket);
    _sessions[socket] = session;
    connect(socket, &QIODevice::readyRead, this, [this, session] { _onReadable(session); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, session](QAbstractSocket::SocketError error) { _onSocketError(session, error); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, session] { _onDone(session); });
    // Bytes that came with the handshake.
    if (socket->bytesAvailable() > 0)
        _onReadable(session);
}

void TcpReceiver::_rejectBusy(QSslSocket *socket)
{
    Json message = Json::object();
    message["message"] = "Another Android device is already streaming";
    _sendPacket(socket, MediaPacket(MediaPacketType::reject, 0, 0, MediaPacket::jsonPayload(message)));
    // disconnectFromHost sends what is buffered first, then closes.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QPointer<QSslSocket> guard(socket);
    QTimer::singleShot(closeGraceMs, socket, [guard] {
        if (guard)
            guard->abort();
    });
    socket->disconnectFromHost();
}

void TcpReceiver::_sendPacket(QSslSocket *socket, const MediaPacket &packet)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray encoded = packet.encode();
    const auto length = static_cast<std::uint32_t>(encoded.size());
    QByteArray frame(4 + encoded.size(), Qt::Uninitialized);
    frame[0] = static_cast<char>(length >> 24);
    frame[1] = static_cast<char>(length >> 16);
    frame[2] = static_cast<char>(length >> 8);
    frame[3] = static_cast<char>(length);
    std::copy(encoded.begin(), encoded.end(), frame.begin() + 4);
    socket->write(frame);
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
    if (session->closing || session->done) {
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
    _parse(session);
}

void TcpReceiver::_parse(const SessionPtr &session)
{
    if (session->parsing)
        return;
    session->parsing = true;
    while (!session->handling && !session->closing && !session->done) {
        const FrameBuffer::Next next = session->buffer.next();
        if (next.kind == FrameBuffer::Next::NeedMore)
            break;
        if (next.kind == FrameBuffer::Next::InvalidLength) {
            // The buffer is already empty; the next bytes start a new prefix.
            debugLog(QStringLiteral("ERROR: Invalid frame length ") + QString::number(next.length) +
                     QStringLiteral(", resetting parser"));
            break;
        }
        std::optional<MediaPacket> packet;
        try {
            packet = MediaPacket::decode(next.frame);
        } catch (const ProtocolFormatError &error) {
            _fail(session, error.message());
            break;
        }
        session->buffer.consumeFrame();
        if (session->authenticated) {
            try {
                _handleAuthenticatedPacket(session, *packet);
            } catch (const ProtocolFormatError &error) {
                _fail(session, error.message());
                break;
            }
        } else {
            session->handling = true;
            _runHandshakeStep(session, std::move(*packet));
        }
    }
    session->parsing = false;
}

void TcpReceiver::_fail(const SessionPtr &session, const QString &message)
{
    _reportError(message);
    _destroy(session);
}

void TcpReceiver::_destroy(const SessionPtr &session)
{
    session->buffer.reset();
    if (session->closing || session->done)
        return;
    session->closing = true;
    QSslSocket *socket = session->socket;
    if (!socket)
        return;
    // A reject written just before must still reach the phone: close after the
    // write buffer is out, and cut off a peer that does not take it.
    QPointer<QSslSocket> guard(socket);
    QTimer::singleShot(closeGraceMs, socket, [guard] {
        if (guard)
            guard->abort();
    });
    socket->disconnectFromHost();
}

void TcpReceiver::_onSocketError(const SessionPtr &session, QAbstractSocket::SocketError error)
{
    // The phone closing its end is the normal end of a connection, not a fault;
    // and a connection the receiver has already dropped reports nothing more.
    if (error == QAbstractSocket::RemoteHostClosedError || session->closing || session->done)
        return;
    const QString text = socketErrorText(session->socket);
    debugLog(QStringLiteral("Client socket error: ") + text);
    _reportError(QStringLiteral("TCP client error: ") + text);
}

void TcpReceiver::_onDone(const SessionPtr &session)
{
    if (session->done)
        return;
    QSslSocket *socket = session->socket;
    if (socket && !session->closing && !session->handling && socket->bytesAvailable() > 0)
        _onReadable(session); // the last bytes before the close
    session->done = true;
    if (socket) {
        const auto error = socket->error();
        if (error != QAbstractSocket::UnknownSocketError && error != QAbstractSocket::RemoteHostClosedError)
            debugLog(QStringLiteral("Client socket closed with error: ") + socket->errorString());
    }
    std::erase(_clients, socket);
    _clientCapabilities.erase(socket);
    _sessions.erase(socket);
    if (!_closingClients && !_connectionController.isClosed() && _clients.empty())
        _connectionController.add(false);
    debugLog(QStringLiteral("Client disconnected. Total packets received: ") + QString::number(session->packetCount));
    if (socket)
        socket->deleteLater();
}

QCoro::Task<> TcpReceiver::stop()
{
    _stopping = true;
    co_await sendPlaybackActive(false);
    // Their ends come after the streams are closed, as far as the listeners see.
    _closingClients = true;
    std::vector<QPointer<QSslSocket>> snapshot(_clients.begin(), _clients.end());
    for (const QPointer<QSslSocket> &socket : snapshot) {
        if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
            continue;
        auto found = _sessions.find(socket.data());
        if (found != _sessions.end())
            found->second->closing = true;
        co_await closeSocket(socket, std::chrono::milliseconds(closeGraceMs));
    }
    _clients.clear();
    _clientCapabilities.clear();
    if (_server) {
        _server->close();
        _server->deleteLater();
        _server = nullptr;
    }
    co_await _packetController.close();
    co_await _connectionController.close();
    co_await _errorController.close();
    co_await _transportController.close();
}

} // namespace palimo::app
