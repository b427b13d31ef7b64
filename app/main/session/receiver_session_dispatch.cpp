// The session's packet dispatch, its reactions to what the receiver publishes
// (connections, transport changes, errors, approval requests, the clients'
// news) and when the screen hears of a change.

#include "receiver_session.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/main/debug_log.h"
#include "app/main/detached_task.h"
#include "app/network/media_payloads.h"
#include "app/network/protocol_format_error.h"
#include "app/network/tcp_receiver.h"

#include "engine/main_queue.h"

#include <utility>

namespace palimo::app {

void ReceiverSession::handlePacket(const MediaPacket &packet)
{
    const engine::Bytes &payload = packet.payload();
    switch (packet.type()) {
    case MediaPacketType::h264Config:
    case MediaPacketType::h264AccessUnit:
        _recorder->appendVideo(payload, packet.pts(), packet.flags());
        if (_playbackGate.acceptVideo(packet))
            _decoder->decodeVideo(payload, packet.pts());
        if (packet.type() == MediaPacketType::h264AccessUnit)
            _firstPictureHandedOver();
        return;
    case MediaPacketType::aacAccessUnit:
        _recorder->appendAudio(payload, packet.pts());
        if (_playbackGate.playing && !_playbackGate.waitingForKeyframe)
            _decoder->decodeAudio(payload, packet.pts());
        return;
    case MediaPacketType::aacConfig: {
        const std::optional<AacConfigPayload> config = parseAacConfig(payload.span());
        if (!config) {
            _decoder->audioUnavailable(QStringLiteral("Invalid AAC configuration"));
            return;
        }
        _recorder->configureAudio(config->audioSpecificConfig, config->sampleRate, config->channelCount);
        _decoder->configureAudio(config->audioSpecificConfig, config->sampleRate, config->channelCount);
        if (_decoder->playing())
            runDetached(_tcpReceiver->sendPlaybackActive(true), QStringLiteral("Playback state not sent"),
                        shared_from_this());
        return;
    }
    case MediaPacketType::streamEvent: {
        const std::optional<StreamEventPayload> event = parseStreamEvent(payload.span());
        if (!event)
            return;
        switch (event->code) {
        case streamEventAudioUnavailable:
            _decoder->audioUnavailable(event->hasText ? std::optional<QString>(event->text) : std::nullopt);
            runDetached(_tcpReceiver->sendPlaybackActive(false), QStringLiteral("Playback state not sent"),
                        shared_from_this());
            return;
        case streamEventAudioDiscontinuity:
            _decoder->audioDiscontinuity();
            return;
        case streamEventSpeakerMuted:
            _setAndroidAudioStatus(packet, QStringLiteral("Phone speaker muted"));
            return;
        case streamEventAudioRestored:
            _setAndroidAudioStatus(packet, QStringLiteral("Android audio restored"));
            return;
        case streamEventSpeakerMuteFailed:
            _setAndroidAudioStatus(packet, QStringLiteral("Phone speaker could not be muted"));
            return;
        default:
            return;
        }
    }
    case MediaPacketType::streamStats:
        try {
            Json stats = MediaPacket::decodeJson(payload.span());
            _setState([this, &stats] { _streamStats = std::move(stats); });
        } catch (const ProtocolFormatError &error) {
            _setState([this, &error] { _errorMessage = error.message(); });
        }
        return;
    case MediaPacketType::hello:
    case MediaPacketType::accept:
    case MediaPacketType::reject:
    case MediaPacketType::pairRequest:
    case MediaPacketType::pairChallenge:
    case MediaPacketType::pairConfirm:
    case MediaPacketType::pairAccept:
    case MediaPacketType::ping:
    case MediaPacketType::pong:
    case MediaPacketType::receiverControl:
        return;
    }
}

void ReceiverSession::_setAndroidAudioStatus(const MediaPacket &packet, const QString &defaultNotice)
{
    const std::optional<StreamEventPayload> event = parseStreamEvent(packet.payload().span());
    const QString text = event && event->hasText ? event->text : defaultNotice;
    _setState([this, &text] { _androidAudioStatus = text; });
}

void ReceiverSession::_handleConnection(bool connected)
{
    if (!_mounted)
        return;
    // A phone's first units come with its hello or right after its accept:
    // they reach the decoder before the screen is rebuilt for the connection.
    const auto change = [this, connected] {
        _connected = connected;
        if (connected) {
            _errorMessage.reset();
            _androidAudioStatus.reset();
            _reconnecting = false;
        } else {
            if (_receiverStarted)
                _reconnecting = true;
            _androidAudioStatus.reset();
        }
        if (_screen)
            _screen->connectionChanged(connected);
    };
    if (!connected) {
        _endFirstPictureWait();
        _setStateAfterPendingWork(change);
        _systemChannel.send("setMenuStatus", "Waiting for Android");
        return;
    }
    _setStateAfterFirstPicture(change);
    auto self = shared_from_this();
    const bool playing = _decoder->playing();
    if (playing) {
        _playbackGate.play();
        runDetached(_tcpReceiver->requestIdr(), QStringLiteral("Key-frame request failed"), self);
    } else {
        _playbackGate.stop();
    }
    runDetached(_tcpReceiver->sendPlaybackActive(playing), QStringLiteral("Playback state not sent"), self);
    const QString preset = _screen ? _screen->qualityPreset() : ReceiverSettings().qualityPreset;
    runDetached(_tcpReceiver->sendQualityPreset(preset), QStringLiteral("Quality preset not sent"), self);
}

void ReceiverSession::_handleTransport(const QString &transport)
{
    _setStateAfterPendingWork([this, &transport] { _transport = transport; });
}

void ReceiverSession::_handleError(const QString &message)
{
    _setState([this, &message] { _errorMessage = message; });
}

void ReceiverSession::_handlePacketStreamError(const QString &message)
{
    debugLog(QStringLiteral("Media packet stream error: ") + message);
}

void ReceiverSession::showPairingApproval(std::shared_ptr<PairingApprovalRequest> request)
{
    if (!_mounted) {
        request->reject();
        return;
    }
    // Without a screen the request waits for the pairing manager's time-out.
    if (_screen)
        _screen->pairingApprovalRequested(std::move(request));
}

void ReceiverSession::_clientsChanged()
{
    // While the change for an accepted phone waits for its first picture
    // unit, the decoder's news (the "waitingForKeyframe" of the parameter
    // sets sent just ahead of it) joins that change: shown at once, its
    // rebuild would hold the main thread between the parameter sets and the
    // first picture, on that picture's way to the decoder.
    if (_mounted && !_awaitingFirstPicture)
        notifyListeners();
    if (_screen)
        _screen->clientsChanged();
}

void ReceiverSession::showChange()
{
    _setState([] {});
}

void ReceiverSession::_setState(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    // A change of its own (the user's Space, say) shows at once, and with it
    // the connection's.
    if (_awaitingFirstPicture)
        _releaseHeldChange(ChangeRelease::Now);
    else
        notifyListeners();
}

void ReceiverSession::_setStateAfterPendingWork(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    if (_lateNotifyPending || _awaitingFirstPicture)
        return;
    _lateNotifyPending = true;
    engine::postToMainAfterPending([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->_lateNotifyPending = false;
            self->showChange();
        }
    });
}

void ReceiverSession::_setStateAfterFirstPicture(const std::function<void()> &change)
{
    if (!_mounted)
        return;
    change();
    if (!_firstPictureTimer) {
        _firstPictureTimer = std::make_unique<QTimer>();
        _firstPictureTimer->setSingleShot(true);
        QObject::connect(_firstPictureTimer.get(), &QTimer::timeout, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->_releaseHeldChange();
        });
    }
    _awaitingFirstPicture = true;
    _firstPictureDecoding = false;
    _firstPictureTimer->start(_environment.firstPictureWait);
}

void ReceiverSession::_firstPictureHandedOver()
{
    if (!_awaitingFirstPicture || std::exchange(_firstPictureDecoding, true))
        return;
    _firstPictureTimer->start(_environment.firstPictureDecodeWait);
}

bool ReceiverSession::_endFirstPictureWait()
{
    if (!_awaitingFirstPicture)
        return false;
    _awaitingFirstPicture = false;
    _firstPictureTimer->stop();
    return true;
}

void ReceiverSession::_releaseHeldChange(ChangeRelease when)
{
    if (!_endFirstPictureWait())
        return;
    const auto show = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->_mounted)
            return;
        self->notifyListeners();
        if (self->_connected)
            self->_systemChannel.send("setMenuStatus", "Android connected");
    };
    if (when == ChangeRelease::Now)
        show();
    else
        // The units that came in the same read go first.
        engine::postToMainAfterPending(show);
}

} // namespace palimo::app
