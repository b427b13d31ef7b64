// An AudioSpecificConfig from the phone's aacConfig, and one access unit
// decoded with it.
#include "runner/audio/aac_decoder.h"
#include "runner/audio/pcm_buffer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <span>

using namespace palimo::runner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    av_log_set_level(AV_LOG_QUIET);
    if (size < 2)
        return 0;
    // First byte: how much of the rest is the configuration; the remainder is
    // one access unit.
    const std::size_t configSize = std::min<std::size_t>(data[0] % 16, size - 1);
    const auto config = std::span(data + 1, configSize);
    const auto unit = std::span(data + 1 + configSize, size - 1 - configSize);
    const PcmFormat formats[] = {{48000, 2}, {44100, 1}};
    auto decoder = AacDecoder::create(config, formats[data[0] >> 7]);
    if (!decoder || unit.empty())
        return 0;
    PcmBuffer output(decoder->pcmFormat().channels, 8192);
    std::optional<std::string> error;
    (void)decoder->decode(unit, output, error);
    return 0;
}
