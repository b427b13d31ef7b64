#include "receiver_view_state.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/main/detached_task.h"
#include "app/network/media_payloads.h"
#include "app/network/protocol_format_error.h"
#include "app/network/tcp_receiver.h"

namespace palimo::app {

void ReceiverViewState::handlePacket(const MediaPacket &packet)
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

void ReceiverViewState::_setAndroidAudioStatus(const MediaPacket &packet, const QString &defaultNotice)
{
    const std::optional<StreamEventPayload> event = parseStreamEvent(packet.payload().span());
    const QString text = event && event->hasText ? event->text : defaultNotice;
    _setState([this, &text] { _androidAudioStatus = text; });
}

} // namespace palimo::app
