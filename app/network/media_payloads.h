#pragma once

#include "app/network/media_packet.h"
#include "engine/value.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace palimo::app {

// Event codes of a streamEvent payload (its first byte).
inline constexpr int streamEventAudioUnavailable = 1;
inline constexpr int streamEventAudioDiscontinuity = 2;
inline constexpr int streamEventSpeakerMuted = 3;
inline constexpr int streamEventAudioRestored = 4;
inline constexpr int streamEventSpeakerMuteFailed = 5;

/// A streamEvent payload: the code and the text after it (one byte per
/// character, ISO 8859-1), empty when the payload is the code alone.
struct StreamEventPayload {
    int code = 0;
    QString text;
    bool hasText = false;
};

/// nullopt for an empty payload, which carries no event. Codes outside 1-5 are
/// returned as they are; the reader ignores them.
std::optional<StreamEventPayload> parseStreamEvent(std::span<const std::uint8_t> payload);

/// An aacConfig payload.
struct AacConfigPayload {
    std::uint32_t sampleRate = 0;
    int channelCount = 0;
    engine::Bytes audioSpecificConfig;
};

/// nullopt when the payload is shorter than 8 bytes (an invalid configuration).
std::optional<AacConfigPayload> parseAacConfig(std::span<const std::uint8_t> payload);

/// The two-byte playback-active form of receiverControl: 0x01, then 0x01 or 0x00.
engine::Bytes playbackActivePayload(bool active);

/// The JSON form of receiverControl: {"command": command} with "value" only when
/// given. Compact JSON without the 64 KB check (these are a few dozen bytes).
engine::Bytes controlCommandPayload(const QString &command, const std::optional<QString> &value = std::nullopt);

/// A reject payload: {"message": message}, under the JSON payload rules.
engine::Bytes rejectPayload(const QString &message);

} // namespace palimo::app
