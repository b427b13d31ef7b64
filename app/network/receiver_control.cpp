// Receiver control messages of TcpReceiver: playback state, quality preset and
// key-frame requests, sent only to phones that accept them.

#include "tcp_receiver.h"

#include "app/main/debug_log.h"
#include "app/network/media_payloads.h"
#include "app/network/socket_flush.h"

#include <QPointer>

#include <stdexcept>

namespace palimo::app {

QCoro::Task<bool> TcpReceiver::sendPlaybackActive(bool active)
{
    co_return co_await _sendControlPayload(playbackActivePayload(active));
}

QCoro::Task<bool> TcpReceiver::sendQualityPreset(QString preset)
{
    co_return co_await _sendControl(QStringLiteral("qualityPreset"), std::move(preset));
}

QCoro::Task<bool> TcpReceiver::requestIdr()
{
    co_return co_await _sendControl(QStringLiteral("requestIdr"));
}

QCoro::Task<bool> TcpReceiver::_sendControl(QString command, std::optional<QString> value)
{
    co_return co_await _sendControlPayload(controlCommandPayload(command, value));
}

QCoro::Task<bool> TcpReceiver::_sendControlPayload(engine::Bytes payload)
{
    QPointer<TcpReceiver> self(this);
    const std::vector<SessionPtr> snapshot = _clients;
    bool result = false;
    for (const SessionPtr &session : snapshot) {
        if (!self)
            break;
        const QPointer<QSslSocket> socket = session->socket;
        if (!socket || (session->capabilities & capabilityReceiverControl) == 0)
            continue;
        try {
            if (socket->state() != QAbstractSocket::ConnectedState)
                throw std::runtime_error("The connection is closed");
            _sendPacket(socket, MediaPacket(MediaPacketType::receiverControl, 0, 0, payload));
            co_await flushSocket(socket, kSendGrace);
            result = true;
        } catch (const std::exception &error) {
            debugLog(QStringLiteral("Unable to send receiver control: ") + QString::fromUtf8(error.what()));
        }
    }
    co_return result;
}

} // namespace palimo::app
