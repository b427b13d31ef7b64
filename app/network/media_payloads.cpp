#include "media_payloads.h"

#include "app/network/json_payload.h"

#include <QtEndian>

#include <vector>

namespace palimo::app {

std::optional<StreamEventPayload> parseStreamEvent(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return std::nullopt;
    StreamEventPayload event;
    event.code = payload[0];
    if (payload.size() > 1) {
        const auto text = payload.subspan(1);
        event.text =
            QString::fromLatin1(reinterpret_cast<const char *>(text.data()), static_cast<qsizetype>(text.size()));
        event.hasText = true;
    }
    return event;
}

std::optional<AacConfigPayload> parseAacConfig(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    AacConfigPayload config;
    config.sampleRate = qFromBigEndian<std::uint32_t>(payload.data());
    config.channelCount = payload[4];
    const auto asc = payload.subspan(8);
    config.audioSpecificConfig = engine::Bytes(std::vector<std::uint8_t>(asc.begin(), asc.end()));
    return config;
}

engine::Bytes playbackActivePayload(bool active)
{
    return engine::Bytes(std::vector<std::uint8_t>{0x01, static_cast<std::uint8_t>(active ? 0x01 : 0x00)});
}

engine::Bytes controlCommandPayload(const QString &command, const std::optional<QString> &value)
{
    Json object = Json::object();
    object["command"] = command.toStdString();
    if (value)
        object["value"] = value->toStdString();
    const std::string text = object.dump();
    return engine::Bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

engine::Bytes rejectPayload(const QString &message)
{
    Json object = Json::object();
    object["message"] = message.toStdString();
    return encodeJsonPayload(object);
}

} // namespace palimo::app
