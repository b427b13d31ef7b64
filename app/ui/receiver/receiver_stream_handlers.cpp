// The screen state's handlers of what the receiver publishes (connections,
// transport changes, errors, approval requests) and of the QR code's expiry.

#include "receiver_view_state.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/debug_log.h"
#include "app/main/detached_task.h"
#include "app/network/tcp_receiver.h"
#include "app/ui/receiver/receiver_screen_ui.h"

#include "engine/main_queue.h"

namespace palimo::app {

void ReceiverViewState::checkPairingQrExpiry()
{
    if (!_mounted || !_showPairingQr)
        return;
    const auto &expiresAt = _pairing->expiresAt();
    if (expiresAt && _pairing->now() < *expiresAt)
        return;
    _pairing->rotatePairingQr();
    _setState([] {});
}

void ReceiverViewState::_handleConnection(bool connected)
{
    if (!_mounted)
        return;
    // A phone's first units come with its hello or right after its accept:
    // they reach the decoder before the screen is rebuilt for the connection.
    const auto change = [this, connected] {
        _connected = connected;
        _controlsVisible = true;
        if (connected) {
            _showPairingQr = false;
            _errorMessage.reset();
            _androidAudioStatus.reset();
            _reconnecting = false;
        } else {
            if (_receiverStarted)
                _reconnecting = true;
            _androidAudioStatus.reset();
        }
    };
    if (!connected) {
        _endFirstPictureWait();
        _setStateAfterPendingWork(change);
        _systemChannel.send("setMenuStatus", "Waiting for Android");
        return;
    }
    _setStateAfterFirstPicture(change);
    scheduleControlsHide();
    auto self = shared_from_this();
    const bool playing = _decoder->playing();
    if (playing) {
        _playbackGate.play();
        runDetached(_tcpReceiver->requestIdr(), QStringLiteral("Key-frame request failed"), self);
    } else {
        _playbackGate.stop();
    }
    runDetached(_tcpReceiver->sendPlaybackActive(playing), QStringLiteral("Playback state not sent"), self);
    runDetached(_tcpReceiver->sendQualityPreset(_settings.qualityPreset), QStringLiteral("Quality preset not sent"),
                self);
}

void ReceiverViewState::_handleTransport(const QString &transport)
{
    _setStateAfterPendingWork([this, &transport] { _transport = transport; });
}

void ReceiverViewState::_handleError(const QString &message)
{
    _setState([this, &message] { _errorMessage = message; });
}

void ReceiverViewState::_handlePacketStreamError(const QString &message)
{
    debugLog(QStringLiteral("Media packet stream error: ") + message);
}

void ReceiverViewState::showPairingApproval(std::shared_ptr<PairingApprovalRequest> request)
{
    if (!_mounted) {
        request->reject();
        return;
    }
    // Without a UI the request waits for the pairing manager's time-out.
    if (_ui)
        _ui->showPairingApproval(std::move(request));
}

} // namespace palimo::app
