#include "runner/video/h264_format_description.h"

#include "runner/media/av_handles.h"
#include "runner/video/avc_decoder_configuration.h"
#include "runner/video/h264_nal_types.h"
#include "runner/video/h264_parameter_set_reader.h"

namespace palimo::runner {

int H264FormatDescription::create(const NalUnit &sps, const NalUnit &pps,
                                  std::shared_ptr<const H264FormatDescription> &out)
{
    if (H264NalParser::unitType(sps) != kNalSequenceParameterSet ||
        H264NalParser::unitType(pps) != kNalPictureParameterSet)
        return AVERROR_INVALIDDATA;
    auto avcc = avcDecoderConfiguration(sps, pps);
    if (!avcc)
        return AVERROR_INVALIDDATA;

    // Refuse parameter sets whose fields are truncated or out of range, or a
    // PPS for another SPS: libavcodec would only fail on them later.
    const auto sequence = readSequenceParameterSet(sps);
    const auto ppsSpsId = readPictureParameterSetSpsId(pps);
    if (!sequence || !ppsSpsId || *ppsSpsId != sequence->id)
        return AVERROR_INVALIDDATA;

    out.reset(new H264FormatDescription(std::move(*avcc), sequence->width, sequence->height));
    return 0;
}

} // namespace palimo::runner
