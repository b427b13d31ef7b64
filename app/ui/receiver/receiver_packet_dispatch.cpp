#include "receiver_view_state.h"

#include "app/main/channels/media_decoder_controller.h"
#include "app/main/channels/media_recorder_controller.h"
#include "app/network/media_payloads.h"
#include "app/network/protocol_format_error.h"
#include "app/network/tcp_receiver.h"
#include "app/ui/receiver/receiver_detached.h"

namespace palimo::app {

namespace {

// The bytes after the code byte, one character per byte.
QString textAfterCode(const engine::Bytes &payload)
{
    return QString::fromLatin1(reinterpret_cast<const char *>(payload.data()) + 1,
                               static_cast<qsizetype>(payload.size()) - 1);
}

} // namespace

void ReceiverViewState::_handlePacket(const MediaPacket &packet)
{
    const engine::Bytes &payload = packet.payload();
    switch (packet.type()) {
    case MediaPacketType::h264Config:
    case MediaPacketType::h264AccessUnit:
        _recorder->appendVideo(payload, packet.pts(), packet.flags());
        if (_playbackGate.acceptVideo(packet))
            _decoder->decodeVideo(payload, packet.pts());
        return;
    case MediaPacketType::aacAccessUnit:
        _recorder->appendAudio(payload, packet.pts());
        if (_playbackGate.playing && !_playbackGate.waitingForKeyframe)
            _decoder->decodeAudio(payload, packet.pts());
        return;
    case MediaPacketType::aacConfig: {
        if (payload.size() < 8) {
            _decoder->audioUnavailable(QStringLiteral("Invalid AAC configuration"));
            return;
        }
        const std::uint8_t *bytes = payload.data();
        const int sampleRate = static_cast<int>((std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                                (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]));
        const int channels = bytes[4];
        const engine::Bytes audioSpecificConfig(bytes + 8, payload.size() - 8);
        _recorder->configureAudio(audioSpecificConfig, sampleRate, channels);
        _decoder->configureAudio(audioSpecificConfig, sampleRate, channels);
        if (_decoder->playing())
            detachKeeping(shared_from_this(), _tcpReceiver->sendPlaybackActive(true),
                          QStringLiteral("Playback state not sent"));
        return;
    }
    case MediaPacketType::streamEvent: {
        if (payload.empty())
            return;
        switch (payload.data()[0]) {
        case streamEventAudioUnavailable: {
            std::optional<QString> reason;
            if (payload.size() > 1)
                reason = textAfterCode(payload);
            _decoder->audioUnavailable(reason);
            detachKeeping(shared_from_this(), _tcpReceiver->sendPlaybackActive(false),
                          QStringLiteral("Playback state not sent"));
            return;
        }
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
    const engine::Bytes &payload = packet.payload();
    const QString text = payload.size() > 1 ? textAfterCode(payload) : defaultNotice;
    _setState([this, &text] { _androidAudioStatus = text; });
}

} // namespace palimo::app
