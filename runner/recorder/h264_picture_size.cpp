#include "h264_picture_size.h"

#include "runner/media/av_handles.h"
#include "runner/video/h264_parameter_set_reader.h"

#include <memory>
#include <vector>

namespace palimo::runner {

namespace {
struct ParserDeleter {
    void operator()(AVCodecParserContext *parser) const { av_parser_close(parser); }
};
} // namespace

std::optional<H264PictureSize> h264PictureSize(const NalUnit &sps, const NalUnit &pps,
                                               std::span<const std::uint8_t> annexBAccessUnit)
{
    // FFmpeg's H.264 parser reads the cropping too; the parameter sets go first
    // so that an access unit that carries none still has them.
    static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
    std::vector<std::uint8_t> stream;
    for (const NalUnit *unit : {&sps, &pps}) {
        stream.insert(stream.end(), std::begin(kStartCode), std::end(kStartCode));
        stream.insert(stream.end(), unit->begin(), unit->end());
    }
    stream.insert(stream.end(), annexBAccessUnit.begin(), annexBAccessUnit.end());
    stream.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);

    std::unique_ptr<AVCodecParserContext, ParserDeleter> parser(av_parser_init(AV_CODEC_ID_H264));
    AvCodecContextPtr context(avcodec_alloc_context3(nullptr));
    if (parser && context) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        std::uint8_t *out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser.get(), context.get(), &out, &outSize, stream.data(),
                         static_cast<int>(stream.size() - AV_INPUT_BUFFER_PADDING_SIZE), AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                         0);
        if (parser->width > 0 && parser->height > 0)
            return H264PictureSize{parser->width, parser->height};
    }
    if (const auto info = readSequenceParameterSet(sps); info && info->width > 0 && info->height > 0)
        return H264PictureSize{info->width, info->height};
    return std::nullopt;
}

} // namespace palimo::runner
