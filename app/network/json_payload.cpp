#include "json_payload.h"

#include "app/network/protocol_format_error.h"
#include "app/network/utf8_validation.h"

#include <string>

namespace palimo::app {

namespace {
const QString kTooLargeMessage = QStringLiteral("PLM3 control payload exceeds 64 KB");
const QString kNotAnObjectMessage = QStringLiteral("PLM3 control payload must be an object");
} // namespace

engine::Bytes encodeJsonPayload(const Json &object)
{
    if (!object.is_object())
        throw ProtocolFormatError(kNotAnObjectMessage);
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception &error) {
        throw ProtocolFormatError(QString::fromUtf8(error.what()));
    }
    if (text.size() > kMaxJsonPayload)
        throw ProtocolFormatError(kTooLargeMessage);
    return engine::Bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

Json decodeJsonPayload(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMaxJsonPayload)
        throw ProtocolFormatError(kTooLargeMessage);
    if (!isValidUtf8(bytes))
        throw ProtocolFormatError(QStringLiteral("PLM3 control payload is not valid UTF-8"));
    Json value;
    try {
        value = Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception &error) {
        throw ProtocolFormatError(QStringLiteral("Invalid JSON in PLM3 control payload: ") +
                                  QString::fromUtf8(error.what()));
    }
    if (!value.is_object())
        throw ProtocolFormatError(kNotAnObjectMessage);
    return value;
}

} // namespace palimo::app
