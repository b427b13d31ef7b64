#pragma once

#include <cstdint>
#include <string>

namespace palimo::runner {

/// Why the video decoder could not decode an access unit. Five kinds carry
/// the status of the failing call; `text()` is what the "error" event says.
struct DecoderError {
    enum class Kind {
        FormatDescription,
        HardwareDecoder,
        BlockBuffer,
        SampleBuffer,
        Decode,
        MissingParameterSets,
        MissingSession,
    };

    Kind kind;
    std::int32_t status = 0;

    std::string text() const
    {
        const auto withStatus = [this](const char *prefix) {
            return std::string(prefix) + std::to_string(status) + ")";
        };
        switch (kind) {
        case Kind::FormatDescription:
            return withStatus("Invalid H.264 parameter sets (");
        case Kind::HardwareDecoder:
            return withStatus("A hardware H.264 decoder could not be created (");
        case Kind::BlockBuffer:
            return withStatus("Unable to create an H.264 block buffer (");
        case Kind::SampleBuffer:
            return withStatus("Unable to create an H.264 sample buffer (");
        case Kind::Decode:
            return withStatus("VideoToolbox rejected an H.264 frame (");
        case Kind::MissingParameterSets:
            return "Waiting for H.264 SPS/PPS";
        case Kind::MissingSession:
            return "The H.264 decoder is not initialized";
        }
        return {};
    }
};

} // namespace palimo::runner
