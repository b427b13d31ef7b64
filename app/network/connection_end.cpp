// How TcpReceiver's connections end: the socket's errors, the close of a
// connection, and the receiver's own stop.

#include "tcp_receiver.h"

#include "app/main/debug_log.h"
#include "app/network/socket_flush.h"

#include <QCoreApplication>
#include <QPointer>

namespace palimo::app {

namespace {

using State = ClientSession::State;

QString socketErrorText(const QAbstractSocket *socket)
{
    return socket ? socket->errorString() : QStringLiteral("socket closed");
}

// Qt reports the phone's TLS close (close_notify) and a connection that was cut
// off with the same error code; only the TLS layer's own text, which comes
// with the close notification, tells them apart.
bool isTlsCloseNotification(const QSslSocket *socket)
{
    return socket->errorString() == QCoreApplication::translate("QSslSocket", "The TLS/SSL connection has been closed");
}

const QString kResetText =
    QStringLiteral("The connection was reset: the TLS stream ended without a close notification");

} // namespace

void TcpReceiver::_onSocketError(const SessionPtr &session, QAbstractSocket::SocketError error)
{
    // A connection the receiver has dropped itself reports nothing more.
    if (session->isEnded())
        return;
    QString text;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // The phone's TLS close is the normal end of a connection, and the TCP
        // close that follows it is no fault either.
        if (session->socket && isTlsCloseNotification(session->socket)) {
            session->closedInOrder = true;
            return;
        }
        if (session->closedInOrder)
            return;
        text = kResetText;
    } else {
        text = socketErrorText(session->socket);
    }
    debugLog(QStringLiteral("Client socket error: ") + text);
    _reportError(QStringLiteral("TCP client error: ") + text);
}

void TcpReceiver::_onDone(const SessionPtr &session)
{
    if (session->state == State::closed)
        return;
    QSslSocket *socket = session->socket;
    if (socket && session->readsFrames() && socket->bytesAvailable() > 0)
        _onReadable(session); // the last bytes before the close
    session->state = State::closed;
    if (session->handshake)
        session->handshake->connectionEnded();
    if (socket) {
        const auto error = socket->error();
        if (error != QAbstractSocket::UnknownSocketError && error != QAbstractSocket::RemoteHostClosedError)
            debugLog(QStringLiteral("Client socket closed with error: ") + socket->errorString());
    }
    std::erase(_clients, session);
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
    const std::vector<SessionPtr> snapshot = _clients;
    for (const SessionPtr &session : snapshot) {
        const QPointer<QSslSocket> socket = session->socket;
        if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
            continue;
        if (session->state != State::closed)
            session->state = State::closing;
        co_await closeSocket(socket, kSendGrace);
    }
    _clients.clear();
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
